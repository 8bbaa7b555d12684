// The generated recordings' own font: glyphs of 5 x 9 dots (7 rows above the
// baseline, 2 for descenders) for the printable ASCII characters, drawn as
// round strokes joining the dots and anti-aliased exactly: a pixel's share of
// the letter is the count of its 16 x 16 sample points inside the strokes,
// so a letter has a few hundred distinct weights as real anti-aliased text
// has, and the same letter is the same pixels wherever it stands. Faces may
// weigh the red, green and blue of a pixel over windows a third of a pixel
// apart, as LCD text does: then a letter's edges take colours of their own
// and a screen of text holds many hundred colours.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "tests/support/frame_paint.h"

namespace mngtest {

// Where the dots of a glyph go in its cell, in 1/16 pixel: the centre of the
// top left dot, the steps between dots, the stroke's radius. `levels` is how
// many weights a pixel may take from none to all (2 to 257): fewer levels
// give fewer colours, as text drawn with coarse anti-aliasing has.
struct text_face {
    uint32_t cell_width;
    uint32_t cell_height;
    uint32_t left;
    uint32_t top;
    uint32_t step_x;
    uint32_t step_y;
    uint32_t radius;
    uint32_t levels;
    bool subpixel;
};

// A terminal's face: cells of 8 x 17.
inline constexpr text_face terminal_face{8, 17, 23, 32, 19, 23, 11, 257, true};
// A document's face: cells of 8 x 19, the letters placed as the terminal's.
inline constexpr text_face document_face{8, 19, 23, 40, 19, 23, 11, 257, true};
// Menus and dialogs: cells of 7 x 15, six levels of grey.
inline constexpr text_face ui_face{7, 15, 20, 28, 16, 20, 9, 6, false};

// The weights of every glyph of a face, each out of 256: red, green and blue
// of each pixel, cell row by row.
struct glyph_set {
    text_face face;
    std::vector<std::vector<uint16_t>> weights;  // characters 32 to 126
};

glyph_set glyphs_of(const text_face& face);

// Draws `text` with its top left cell at (x, y), each pixel the colour that
// was there mixed with `ink` by the glyph's weight; characters outside 32 to
// 126 draw as '?'. Cells off the frame are clipped.
void draw_text(test_frame& f, const glyph_set& glyphs, int64_t x, int64_t y, std::string_view text, const rgb& ink);

}  // namespace mngtest
