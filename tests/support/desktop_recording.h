// The project's own stand-in for a screen recording of a desktop, for -z's
// coding of small changes over a still, many-coloured picture: a window of
// a text editor (title bar, menu bar, toolbar, anti-aliased text) over a
// shaded wallpaper, a pointer that moves along paths of a few pixels a
// frame, menus that open under it and follow it from title to title, an
// item highlighted where it points, a tooltip, a dialog with a drop shadow
// that appears, takes a click on a check box and a button, and goes, and a
// taskbar clock that turns a minute. Menus and dialogs hold a few dozen
// colours; the whole screen holds thousands.
#pragma once
#include <cstdint>
#include <vector>

#include "tests/support/mng_builder.h"

namespace mngtest {

struct desktop_shape {
    uint32_t width = 800;
    uint32_t height = 600;
    uint32_t frames = 480;
    uint32_t seed = 1;
};

// What the screen shows at a frame, beside the still picture.
struct desktop_state {
    int32_t pointer_x = 0;
    int32_t pointer_y = 0;
    int32_t menu = -1;          // the open menu, -1 for none
    int32_t menu_item = -1;     // the highlighted item of the open menu
    bool dialog = false;
    bool checked = false;       // the dialog's check box
    int32_t button = -1;        // the dialog's button under the pointer
    bool pressed = false;       // that button held down
    int32_t tool = -1;          // the toolbar button under the pointer
    bool tooltip = false;
    uint32_t minute = 0;        // the clock
};

// What each frame shows; the first frames bring the dialog (from a menu) and
// then browse the menus, so that a short recording has both.
std::vector<desktop_state> desktop_script(const desktop_shape& shape);

// Frame k (from 0) on 24-bit.
test_frame desktop_frame(const desktop_shape& shape, uint32_t k);

// The whole recording as an MNG-VLC file as the corpus's recordings are: no
// FRAM, 30 ticks a second, rows unfiltered.
bytes desktop_file(const desktop_shape& shape);

}  // namespace mngtest
