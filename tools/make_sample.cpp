// Writes the README's sample animation: a side-scrolling landscape (sky bands,
// two layers of hills, clouds) with a ball bouncing across it, as an MNG-VLC
// file of 24-bit frames. It scrolls, it has a moving sprite and it has fewer
// than 256 colours, so every option of animpress has something to find.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/mng_builder.h"
#include "tests/support/process.h"

namespace {

constexpr uint32_t frame_width = 256;
constexpr uint32_t frame_height = 160;
constexpr uint32_t scroll_step = 2;  // pixels per frame

struct rgb {
    uint8_t r, g, b;
};

// A smooth, repeatable height profile for a hill layer.
int hill_height(double x, double scale, double phase, int base, int amplitude)
{
    return base + int(amplitude * (0.6 * std::sin(x / scale + phase) + 0.4 * std::sin(x / (scale * 0.37) + 2 * phase)));
}

rgb scene_pixel(uint32_t world_x, uint32_t y)
{
    const double x = world_x;
    const int far = frame_height - hill_height(x, 40.0, 0.5, 60, 18);
    const int near = frame_height - hill_height(x, 23.0, 1.7, 30, 12);
    if (int(y) >= near)
        return {uint8_t(40 + (y % 4 == 0 ? 10 : 0)), 110, 40};
    if (int(y) >= far)
        return {70, 90, 120};
    const bool cloud = (y > 18 && y < 30 && (world_x / 8) % 11 < 4) || (y > 40 && y < 48 && (world_x / 6) % 17 < 5);
    if (cloud)
        return {235, 235, 240};
    const uint8_t band = uint8_t(y / 8);  // 20 bands of sky
    return {uint8_t(90 + band * 4), uint8_t(150 + band * 3), 230};
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "Syntax: make_sample OUT.mng [FRAMES]\n");
        return 1;
    }
    const int frames = argc == 3 ? std::atoi(argv[2]) : 120;
    if (frames < 1 || frames > 10000) {
        std::fprintf(stderr, "FRAMES must be from 1 to 10000\n");
        return 1;
    }

    std::vector<mngtest::test_frame> animation;
    for (int f = 0; f < frames; ++f) {
        mngtest::test_frame frame;
        frame.width = frame_width;
        frame.height = frame_height;
        frame.pixel_size = 3;
        frame.pixels.resize(size_t(frame_width) * frame_height * 3);
        const uint32_t view = uint32_t(f) * scroll_step;
        // The ball bounces on the screen, independent of the scrolling scene.
        const int ball_x = 20 + (f * 3) % int(frame_width - 40);
        const int ball_y = 100 - int(std::fabs(std::sin(f * 0.12)) * 70);
        for (uint32_t y = 0; y < frame_height; ++y) {
            for (uint32_t x = 0; x < frame_width; ++x) {
                rgb c = scene_pixel(view + x, y);
                const int ddx = int(x) - ball_x, ddy = int(y) - ball_y;
                if (ddx * ddx + ddy * ddy <= 36)
                    c = {220, 40, 30};
                uint8_t* p = &frame.pixels[(size_t(y) * frame_width + x) * 3];
                p[0] = c.r;
                p[1] = c.g;
                p[2] = c.b;
            }
        }
        animation.push_back(std::move(frame));
    }
    try {
        mngtest::write_file(argv[1], mngtest::mng_file(animation, true, 30));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
