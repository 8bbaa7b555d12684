/*
 * Fills the canvas with one colour and paints image objects over it, bringing samples of different
 * depths and colour types to 8-bit RGB. object_draw cuts the object's rectangle to the canvas and
 * the clips, then hands each row left over to draw_row as a span. draw_row picks a routine by the
 * image's format; apart from a plain copy, the colours and alphas found go through put8 or put16,
 * which blend. canvas_fill gives the rgb buffer its size, so it has to run before object_draw,
 * which indexes that buffer without resizing it.
 */
#include "player/canvas_draw.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace mngplay {

namespace {

// What one row of the drawing needs: where on the canvas, where in the image.
struct span {
    uint8_t* dst;
    const uint8_t* src;  // the image's first sample of the first pixel drawn
    size_t pixels;
};

// Alpha 0 leaves the canvas as it is and 255 overwrites it; only values between are blended. For
// example 200 at alpha 128 over 100 gives h = 25600 + 12700 + 128 = 38428, and (38428 + 150) >> 8
// = 150.
void put8(uint8_t* dst, uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    if (a == 255) {
        dst[0] = uint8_t(r), dst[1] = uint8_t(g), dst[2] = uint8_t(b);
    } else if (a != 0) {
        dst[0] = compose8(r, a, dst[0]);
        dst[1] = compose8(g, a, dst[1]);
        dst[2] = compose8(b, a, dst[2]);
    }
}

void put16(uint8_t* dst, uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    if (a == 65535) {
        dst[0] = uint8_t(r >> 8), dst[1] = uint8_t(g >> 8), dst[2] = uint8_t(b >> 8);
    } else if (a != 0) {
        // Times 257 repeats the byte in both halves, 0x12 becoming 0x1212, so that 255 widens to
        // the full 65535 before the 16-bit blend. The result keeps its high byte.
        dst[0] = uint8_t(compose16(r, a, dst[0] * 257u) >> 8);
        dst[1] = uint8_t(compose16(g, a, dst[1] * 257u) >> 8);
        dst[2] = uint8_t(compose16(b, a, dst[2] * 257u) >> 8);
    }
}

void draw_palette(const image_buffer& image, const span& s)
{
    const size_t entries = image.palette.size() / 3;
    const uint8_t* pal = image.palette.data();
    uint8_t* dst = s.dst;
    for (size_t i = 0; i < s.pixels; ++i, dst += 3) {
        const uint8_t index = s.src[i];
        if (index >= entries) {
            // Past the palette's end: black, as the player has always shown it.
            dst[0] = dst[1] = dst[2] = 0;
            continue;
        }
        const uint8_t* rgb = pal + size_t(index) * 3;
        put8(dst, rgb[0], rgb[1], rgb[2], image.palette_alpha[index]);
    }
}

void draw_low_depth(const image_buffer& image, const span& s)
{
    // Grey at 1, 2, 4 or 8 bits, scaled to 8 bits by repeating the bits.
    const uint32_t top = (1u << image.bit_depth) - 1;
    uint8_t* dst = s.dst;
    if (image.colour_type == 0) {
        for (size_t i = 0; i < s.pixels; ++i, dst += 3) {
            const uint32_t v = s.src[i];
            // The division is exact, as 255 is a multiple of 1, 3, 15 and 255: the 2-bit sample 2
            // gives 510 / 3 = 170. The key is compared with the unscaled v.
            const uint32_t g = v * 255 / top;
            put8(dst, g, g, g, image.has_key && v == image.key[0] ? 0 : 255);
        }
        return;
    }
    const uint8_t* p = s.src;
    for (size_t i = 0; i < s.pixels; ++i, dst += 3) {
        switch (image.colour_type) {
        case 2: {
            const bool key = image.has_key && p[0] == image.key[0] && p[1] == image.key[1] && p[2] == image.key[2];
            put8(dst, p[0], p[1], p[2], key ? 0 : 255);
            p += 3;
            break;
        }
        case 4:
            put8(dst, p[0], p[0], p[0], p[1]);
            p += 2;
            break;
        default:
            put8(dst, p[0], p[1], p[2], p[3]);
            p += 4;
            break;
        }
    }
}

void draw_sixteen(const image_buffer& image, const span& s)
{
    const uint8_t* p = s.src;
    uint8_t* dst = s.dst;
    // Reads big-endian sample c of the current pixel; p is captured by reference, so this follows
    // the loop.
    const auto at = [&](uint32_t c) { return (uint32_t(p[2 * c]) << 8) | p[2 * c + 1]; };
    for (size_t i = 0; i < s.pixels; ++i, dst += 3, p += 2 * image.channels) {
        switch (image.colour_type) {
        case 0: {
            const uint32_t v = at(0);
            put16(dst, v, v, v, image.has_key && v == image.key[0] ? 0 : 65535);
            break;
        }
        case 2: {
            const uint32_t r = at(0), g = at(1), b = at(2);
            const bool key = image.has_key && r == image.key[0] && g == image.key[1] && b == image.key[2];
            put16(dst, r, g, b, key ? 0 : 65535);
            break;
        }
        case 4:
            put16(dst, at(0), at(0), at(0), at(1));
            break;
        default:
            put16(dst, at(0), at(1), at(2), at(3));
            break;
        }
    }
}

void draw_row(const image_buffer& image, const span& s)
{
    // Depth 16 must be tested first, since the other routines read one byte per sample. The
    // straight copy works only without a key, because then each pixel is opaque and already laid
    // out as on the canvas.
    if (image.bit_depth == 16) {
        draw_sixteen(image, s);
    } else if (image.colour_type == 3) {
        draw_palette(image, s);
    } else if (image.colour_type == 2 && image.bit_depth == 8 && !image.has_key) {
        std::memcpy(s.dst, s.src, s.pixels * 3);
    } else {
        draw_low_depth(image, s);
    }
}

}  // namespace

void canvas_fill(canvas& screen, uint8_t red, uint8_t green, uint8_t blue)
{
    const size_t pixels = size_t(screen.width) * screen.height;
    screen.rgb.resize(pixels * 3);
    if (red == green && green == blue) {
        std::memset(screen.rgb.data(), red, screen.rgb.size());
        return;
    }
    for (size_t i = 0; i < pixels; ++i) {
        screen.rgb[i * 3] = red;
        screen.rgb[i * 3 + 1] = green;
        screen.rgb[i * 3 + 2] = blue;
    }
}

void object_draw(canvas& screen, const placed_object& object, const clip_box& layer_clip)
{
    const image_buffer& image = *object.image;
    // Edges are 64-bit so that position plus size cannot overflow. An image 10 wide at x = -3
    // starts as -3 to 7 and is cut to 0 to 7, so each row draws 7 pixels beginning at image column
    // 3.
    clip_box box{object.x, object.x + int64_t(image.width), object.y, object.y + int64_t(image.height)};
    const auto cut = [&box](const clip_box& by) {
        box.left = std::max(box.left, by.left);
        box.right = std::min(box.right, by.right);
        box.top = std::max(box.top, by.top);
        box.bottom = std::min(box.bottom, by.bottom);
    };
    cut(clip_box{0, int64_t(screen.width), 0, int64_t(screen.height)});
    cut(layer_clip);
    if (object.clipped)
        cut(object.clip);
    // Rectangles that do not meet leave right at or below left; going on would turn a negative
    // width into a huge size_t.
    if (box.left >= box.right || box.top >= box.bottom)
        return;
    const size_t pixel = size_t(image.channels) * image.sample_bytes();
    for (int64_t y = box.top; y < box.bottom; ++y) {
        const span s{&screen.rgb[(size_t(y) * screen.width + size_t(box.left)) * 3],
                     &image.samples[size_t(y - object.y) * image.row_bytes() + size_t(box.left - object.x) * pixel],
                     size_t(box.right - box.left)};
        draw_row(image, s);
    }
}

}  // namespace mngplay
