// A planned frame whose image datastreams are still to be deflated. Everything
// that depends on the canvas (change box, palette chunk, packed rows) is taken
// when the frame is placed, so the deflating may run on another thread while
// later frames change the canvas; what is chosen from the results (the delta
// type) changes nothing that a later frame reads.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "animpress/encode/encoder_state.h"
#include "animpress/encode/frame_plan.h"

// -z: one block of a change box split along unchanged bands, both of its
// candidates packed, then deflated.
struct split_block {
    frame_plan block;             // its DHDR placed (the delta type comes with the choice)
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> difference_rows;
    std::vector<uint8_t> replacement_rows;
    std::vector<uint8_t> difference;
    std::vector<uint8_t> replacement;
};

struct deferred_frame {
    enum class form { ready, key, delta };
    form kind = form::ready;      // ready: plan is complete
    frame_plan plan;
    bool merging = false;         // -z: the frame goes to the repeat merging when written
    // What the deflating needs of the encoder: level, -z, pixel size, index depth.
    encoder_state settings;
    uint32_t box_width = 0;       // the packed rows' size in pixels
    uint32_t box_height = 0;
    std::vector<uint8_t> difference_rows;   // delta: the frame minus the canvas, packed
    std::vector<uint8_t> replacement_rows;  // delta: the frame's pixels; key: the whole canvas
    std::vector<uint8_t> difference;        // their deflated streams
    std::vector<uint8_t> replacement;
    // delta under -z: the change box as several blocks, tried besides the
    // one box; the smaller form is written. Empty: one box only.
    std::vector<split_block> split;
    bool at_once = false;         // its candidates deflate at once even with zlib: a thread waits for them
    // Set when the change box and packed rows are still to be taken from
    // copies the frame holds: deferred_deflate runs it first, on its thread.
    std::function<int(deferred_frame&)> rows_prepare;
    int status = 0;               // what deferred_deflate returned
    std::string failure;          // the line it reported, kept until the frame's turn
};

// Copies into `settings` what packed_deflate reads of the encoder state.
void deflate_settings_take(encoder_state& settings, const encoder_state& state);

// The least a change box cut into `blocks` blocks costs beyond one box's
// chunks: a split whose one box streams to no more than this cannot win.
uint64_t split_least_extra(size_t blocks);

// Deflates the frame's packed rows. Any thread; reports nothing on a failure
// (status -1, its line in `failure`).
void deferred_deflate(deferred_frame& frame);
