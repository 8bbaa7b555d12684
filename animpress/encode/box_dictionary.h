// Under -z, on a canvas that does not scroll: a change that happened before
// is shown again from a stored object (MOVE and SHOW, or SHOW alone where it
// stands already) instead of being coded again. On an RGB canvas a change
// seen once may also go as an object whose unchanged pixels are transparent,
// and on any canvas as a palette object whose unchanged pixels are a
// transparent index (colour_forms).
//
// What libmng 1.0.10 does, and this model follows (libmng_stored_objects_test):
// defining a visible object, or a SHOW of one, draws it over the picture and
// leaves the rest as it was; a delta on object 1 redraws all of object 1 and
// so covers whatever was drawn over it. So the encoder keeps two pictures:
// what is on screen (`screen`) and what object 1 holds (the canvas), and codes
// every delta against object 1.
#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "animpress/encode/box_palette.h"
#include "animpress/encode/frame_plan.h"
#include "animpress/encode/rgb_standing_overlay.h"
#include "animpress/encode/standing_overlay.h"

struct deferred_frame;
struct encoder_state;

struct stored_box {
    uint16_t id = 0;
    uint32_t x = 0;       // where the object stands now, frame coordinates
    uint32_t y = 0;
    uint32_t width = 0;   // 0: retired at a palette change (box_palette)
    uint32_t height = 0;
    std::vector<uint8_t> pixels;  // height rows of width pixels of the canvas's pixel size

    bool operator==(const stored_box&) const = default;
};

// How the planner runs, not what it models: no part of comparing two
// dictionaries (see plan_ahead, which compares the models two runs leave).
struct settle_mode {
    // Planning ahead of a choice still to settle: forms too close to call by
    // their quick sizes are ranked by guesses of the engine's sizes, and
    // stored parts are not deflated (the frame is planned again, settled, on
    // a worker).
    bool behind = false;
    bool skipped = false;  // behind: something was taken so

    // What the engine made of each form, in 1/1024 of its quick size, the
    // last time one was settled (0: not yet): the engine takes more off a
    // delta's zlib size than off an object's, so the quick sizes alone
    // ranked a third of rec_pongd's close calls otherwise than it. Only how
    // often a frame is planned twice depends on these.
    enum form { object, delta, parts, palette_object, forms };
    std::array<uint32_t, forms> engine_share{};

    uint64_t engine_guess(form f, uint64_t quick) const
    {
        return engine_share[f] == 0 ? quick : quick * engine_share[f] / 1024;
    }
    void engine_note(form f, uint64_t quick, uint64_t engine)
    {
        if (quick != 0)
            engine_share[f] = uint32_t(std::min<uint64_t>(engine * 1024 / quick, UINT32_MAX));
    }

    // behind: the frame's quick sizes and the sliced sizing's counts after
    // them, noted for its planning again (sizes_given), which takes them
    // instead of sizing the forms once more.
    std::array<uint64_t, 8> sizes{};
    bool sizes_noted = false;
    bool sizes_given = false;

    bool operator==(const settle_mode&) const { return true; }
};

struct box_dictionary {
    bool on = false;                           // set up with the key frame
    bool scrolls = false;                      // the canvas is wider or taller than the frame (dictionary_scroll)
    const std::vector<bool>* repeats_later = nullptr;  // per input frame, from the first reading
    uint32_t frame = 0;                        // input frames placed so far
    std::vector<uint8_t> screen;               // the picture on screen, width x height canvas pixels
    bool object1_shown = true;                 // nothing is drawn over object 1 since it was last shown
    uint16_t last_drawn = 1;                   // the object drawn last: its SHOW repeats the picture
    bool global_palette_written = false;       // a top-level PLTE of the player's palette is written
    written_palette written;                   // the one before the last palette change (box_palette)
    std::vector<stored_box> boxes;
    size_t stored_bytes = 0;                   // pixel bytes of every stored box
    uint16_t next_id = first_stored_id;
    // The parts of frames cut into several (their size and pixels, hashed):
    // a part seen before is stored when it comes again, as it tends to come
    // more often still (a sprite's steps, the objects that flicker).
    std::unordered_set<uint64_t> parts_seen;
    // A large box's forms are sized in slices first (see form_sizes_quick),
    // except for the next sized_whole_ahead large boxes after slices that
    // left them too near to rank; sliced_retry boxes are skipped the next
    // time (0: the first number).
    uint32_t sized_whole_ahead = 0;
    uint32_t sliced_retry = 0;
    // What the palette overlays drawn over object 1 since it was last shown
    // took beyond deltas from the screen (see overlay_goes_on).
    uint64_t overlay_loss = 0;
    // Palette overlays that lost are not tried on the next overlay_skip
    // boxes; overlay_backoff of them after the next loss (see
    // overlay_outcome).
    uint32_t overlay_skip = 0;
    uint32_t overlay_backoff = 0;
    // Palette overlays as deltas on one object over the whole picture.
    standing_overlay standing;
    // Overlays as deltas on one RGB object over the whole picture (24-bit canvases).
    rgb_standing_overlay rgb_standing;
    settle_mode settling;

    // Every member, so that two runs' models compare whole (plan_ahead); a
    // new member needs an operator== of its own.
    bool operator==(const box_dictionary&) const = default;

    static constexpr uint16_t scratch_id = 2;         // a box drawn once, redefined each time
    static constexpr uint16_t first_stored_id = 3;
    static constexpr size_t max_boxes = 4096;         // a player holds every stored object: bounded
    static constexpr size_t max_stored_bytes = size_t(1) << 22;
    static constexpr size_t max_parts_seen = size_t(1) << 16;  // bounded as the objects are
};

// Starts the dictionary after the key frame when the run allows it.
void dictionary_start(encoder_state& state);

// Plans a delta frame (no scroll) through the dictionary: a SHOW, a new
// object, or a delta on object 1, whichever fits; brings the models up to
// date. The frame comes with its rows still to deflate (deferred_deflate,
// deferred_finish), or ready where it is SHOWs alone or where forms too
// close to call were deflated to choose between them. 0, or -1 after a
// message.
int dictionary_frame_plan(encoder_state& state, deferred_frame& frame, const uint8_t* pixels, size_t row_step,
                          const uint8_t* palette, uint32_t palette_size);

static_assert(box_dictionary::first_stored_id + box_dictionary::max_boxes < standing_overlay::id,
              "stored boxes' ids stay below the standing overlay's");
