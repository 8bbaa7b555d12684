// A fixture for -z's look for scrolling: a page of text lines seen through a
// window that scrolls it by whole lines, as a document viewer or a terminal
// does, small enough for the tests.
#pragma once
#include <cstdint>
#include <vector>

#include "tests/support/mng_builder.h"

namespace mngtest {

struct text_window {
    uint32_t width = 160;
    uint32_t height = 120;
    uint32_t line_pitch = 19;  // rows a line of text takes
    bool dark = false;         // light text on black (a terminal), else dark text on white
    // A title bar, a status bar, a scrollbar and a pointer that stay where
    // they are while the text scrolls under them (the thumb moves).
    bool chrome = false;
};

// One 24-bit frame per entry: the page scrolled down by that many rows. Equal
// offsets give equal frames; the glyphs of a line are drawn from its number,
// so a line looks the same wherever it stands.
std::vector<test_frame> text_window_frames(const text_window& window, const std::vector<uint32_t>& offsets);

}  // namespace mngtest
