// Under -z, on an RGB canvas that scrolls: a frame that scrolls inside still
// bars (a viewer's title and status bars above and below the text that
// moves). The MOVE of object 1 takes the bars along with the text, so its
// delta would code them again at their new place on object 1 on every
// scroll. Instead each bar is a stored object, shown again over object 1
// after the delta, and the delta leaves object 1's rows under the bars as
// they are (libmng_stored_objects_test: a SHOW after a MOVE of object 1 and
// a delta on it draws the object over the moved picture).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct encoder_state;
struct frame_plan;

struct scroll_bar {
    uint32_t y = 0;       // the rows it covers, full width, frame coordinates
    uint32_t h = 0;
    bool fresh = false;   // a new object of those rows
    size_t stored = 0;    // else its index in the dictionary's boxes
};

// The bars of a frame that scrolls (the window moved already): full-width
// bands at the top and bottom that stay as the screen shows them while
// object 1 under them would change. Empty where there is none, on a palette
// canvas, or where no stored object is left to hold one. 0, or -1 after
// "Low memory".
int scroll_bars_find(const encoder_state& state, const uint8_t* pixels, size_t row_step,
                     std::vector<scroll_bar>& bars);

// The frame as object 1 is to hold it: the bars' rows as object 1 holds them
// now, so that the delta codes nothing there. 0, or -1 after "Low memory".
int scroll_bars_hide(const encoder_state& state, const std::vector<scroll_bar>& bars, const uint8_t* pixels,
                     size_t row_step, std::vector<uint8_t>& hidden);

// The bars as layers after the delta in `plan`: a new object deflated here,
// or a SHOW (with a MOVE where the object stands elsewhere); brings the
// dictionary's boxes up to date. 0, or -1 after a message.
int scroll_bars_layers(encoder_state& state, const std::vector<scroll_bar>& bars, const uint8_t* pixels,
                       size_t row_step, frame_plan& plan);
