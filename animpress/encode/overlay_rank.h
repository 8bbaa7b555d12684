// Under -z, on an RGB canvas: whether a large box goes as an overlay (its
// unchanged pixels transparent) while object 1 shows, or as a delta on it.
//
// Chosen while object 1 shows, an overlay leaves object 1 behind, so that
// every later delta on it redraws that change too; on large boxes the
// overlays do not count that lag (see overlay_lags), and they go on frame
// after frame until a delta comes back small by itself. On
// testsrc2_rgb_640 the first one won its own frame by 1.4 % and the 65
// overlays after it, each above what a delta from the screen would have
// taken, made the run 0.2 % larger than without stored boxes. So the first
// overlay over object 1 must win by what a lag may cost. Its quick sizes
// deflate unfiltered rows, and the engine's row filters take more off a
// delta's plain pixels than off an overlay, whose transparent runs break
// the gradients the filters follow (there: 5 % below the delta by zlib,
// 1.4 % by the engine), so the two are compared by the engine's sizes
// wherever the quick ones leave the margin in doubt.
#pragma once
#include <cstddef>
#include <cstdint>

struct first_overlay {
    bool applies = false;  // a large RGB box's overlay while object 1 shows

    // The window, in percent of the smaller quick size, within which forms
    // are deflated by the engine and compared by their true sizes: `usual`
    // where the rule does not apply or the delta's quick size is the
    // smaller (the engine ranks it lower still).
    uint64_t close_percent(uint64_t usual, uint64_t overlay_quick, uint64_t delta_quick) const;
    // Whether the overlay wins over the delta by these sizes.
    bool wins(uint64_t overlay, uint64_t delta) const;
};

first_overlay first_overlay_take(uint32_t pixel_size, bool object1_shown, bool rgb_overlay, size_t box_bytes,
                                 size_t large_box_bytes);
