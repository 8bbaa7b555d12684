#include "tests/support/far_changes.h"

namespace mngtest {

namespace {

constexpr uint32_t width = 640;
constexpr uint32_t height = 160;
constexpr uint32_t patch = 12;

uint8_t noise(uint32_t& s)
{
    s = s * 1103515245u + 12345u;
    return uint8_t((s >> 16) % 16);
}

void patch_draw(test_frame& f, uint32_t x0, uint32_t y0, uint32_t seed)
{
    uint32_t s = seed * 7919u + 1;
    for (uint32_t y = y0; y < y0 + patch; ++y)
        for (uint32_t x = x0; x < x0 + patch; ++x)
            f.pixels[size_t(y) * width + x] = noise(s);
}

}  // namespace

std::vector<test_frame> far_change_frames(const std::vector<std::pair<uint32_t, uint32_t>>& seeds)
{
    test_frame base{width, height, 1, bytes(size_t(width) * height), {}};
    // Noise in a band across the middle: a plain object over both patches
    // would have to carry it, and the file stays small (the fuzzers' seeds
    // of eleven frames stay within their 64 KiB inputs).
    uint32_t s = 99;
    for (uint32_t y = height / 2 - 4; y < height / 2 + 4; ++y)
        for (uint32_t x = 0; x < width; ++x)
            base.pixels[size_t(y) * width + x] = noise(s);
    for (uint32_t i = 0; i < 16; ++i)
        base.palette.insert(base.palette.end(), {uint8_t(i * 16), uint8_t(255 - i * 9), uint8_t(i * 5)});
    std::vector<test_frame> frames;
    for (const auto& [a, b] : seeds) {
        test_frame f = base;
        patch_draw(f, 2, 2, a);
        patch_draw(f, width - patch - 2, height - patch - 2, b + 1000);
        frames.push_back(f);
    }
    return frames;
}

}  // namespace mngtest
