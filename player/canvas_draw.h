// The picture on screen and how an image object is drawn onto it: samples
// made 8-bit as libmng makes them, and alpha composed with libmng's rounding.
#pragma once
#include <cstdint>
#include <vector>

#include "player/image_object.h"

namespace mngplay {

struct canvas {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb;  // height rows of 3 * width bytes
};

void canvas_fill(canvas& screen, uint8_t red, uint8_t green, uint8_t blue);

// Draws `object` at its place, inside `layer_clip` and the object's own clip.
void object_draw(canvas& screen, const placed_object& object, const clip_box& layer_clip);

// libmng's composition of a foreground sample over the background, in 8
// and in 16 bits.
inline uint8_t compose8(uint32_t fg, uint32_t alpha, uint32_t bg)
{
    const uint32_t h = fg * alpha + bg * (255 - alpha) + 128;
    return uint8_t((h + (h >> 8)) >> 8);
}

inline uint16_t compose16(uint64_t fg, uint64_t alpha, uint64_t bg)
{
    const uint64_t w = fg * alpha + bg * (65535 - alpha) + 32768;
    return uint16_t((w + (w >> 16)) >> 16);
}

}  // namespace mngplay
