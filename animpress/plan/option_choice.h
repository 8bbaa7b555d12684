// What -z chooses by itself, from one look at the whole input: options the
// user did not give that make the output smaller without changing a pixel.
// Options given by the user win.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "animpress/decode/colour_scan.h"
#include "animpress/options/run_options.h"

// What the look at the input found.
struct input_survey {
    bool readable = false;        // the whole input decoded up to MEND
    uint32_t rgb_frames = 0;
    uint32_t palette_frames = 0;
    bool rgb_reducible = true;    // every 24-bit frame holds at most 256 colours
    uint32_t rgb_colours = 0;     // the most colours of any 24-bit frame (up to 257)
    run_palette_growth run_palette;  // every 24-bit frame's colours in slots that never change
    // -r's palette after each 24-bit frame as the conversion holds it without
    // a run palette, and one more than the highest slot it gives any frame:
    // a colour it holds keeps its lowest slot, and slots no frame has filled
    // yet hold black, so a frame's slots may reach past its colour count.
    std::array<uint8_t, 768> reduce_palette{};
    uint32_t reduce_bound = 0;
    uint32_t index_bound = 0;     // one more than the largest index of any palette frame
    bool scrolls = false;         // a displacement beats standing still clearly in the first frames
    // The largest step along each axis by which any frame moved (step_find),
    // and how many frames moved so.
    int32_t step_x = 0;
    int32_t step_y = 0;
    uint32_t stepped_frames = 0;
    std::vector<uint64_t> change_keys;  // per frame, its changed box against the frame before (box_survey)
};

// How many frames after the first the scroll probe looks at, how far, and by
// how much of the frame a displacement must beat standing still. Beyond
// those, it looks at frames 32, 64, 128 and so on: a scene that starts
// panning late, or diagonally (which the steps along one axis miss), gets the
// search too, for a probe in a handful more frames.
inline constexpr uint32_t scroll_probe_frames = 16;

// Whether the probe looks at frame `frame` (0 for the first).
inline bool scroll_probed(uint32_t frame)
{
    return frame <= scroll_probe_frames || (frame & (frame - 1)) == 0;
}
inline constexpr int32_t scroll_probe_range = 8;
inline constexpr uint32_t scroll_probe_share = 8;  // 1/8 of the pixels
// The range of the search it then runs: scenes that scroll at all may later
// move faster than the probe's range (pan_mixed_rgb's last frames do). Along
// an axis where a frame stepped farther, the range reaches that step.
inline constexpr int32_t scroll_search_range = 16;

// Reads the stream from the start of the file, with the tolerant reader when
// `any` (-a), as the conversion will, on `threads` threads; prints nothing.
// The survey is the same for any number of threads.
input_survey input_survey_take(std::FILE* in, bool any = false, unsigned threads = 1);

// Applies the survey to options that have -z: the scroll search when no -s
// was given and the probe found scrolling (-s 16x16, wider along an axis where
// a frame stepped farther) or some frame stepped (as far as the steps went
// along each axis); palette reduction (-r)
// when neither -r nor -e was given and it runs to the end, with one palette
// for the whole run where every colour fits and it takes no more bits per
// index; then, for a palette canvas, the lowest bit depth that holds every
// index, and the number of palette entries the frames use.
void options_choose(run_options& options, const input_survey& survey);

// Under -z: surveys FROM_FILE and chooses. An input it cannot read leaves the
// options as they are, for the conversion to report.
void options_choose_for(run_options& options, const std::string& from_file);
