// The encoder's exact copy of what a player of the output holds: image object 1
// (the canvas), its palette, and the window in it where the current frame lies.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "animpress/decode/frame_snapshot.h"
#include "animpress/encode/box_dictionary.h"
#include "animpress/encode/repeat_merge.h"

class frame_pipeline;
class plan_ahead;
struct deferred_frame;

struct encoder_state {
    int first_frame_pending = 0;   // 1 from mhdr_write until the first frame is placed
    uint32_t width = 0;            // frame size, from the input MHDR
    uint32_t height = 0;
    uint32_t pixel_size = 0;       // canvas bytes per pixel: 0 before the first frame, then 1 or 3
    int32_t pos_x = 0;             // window of the first frame, from the scroll plan
    int32_t pos_y = 0;
    int32_t extent_x = 0;          // canvas size minus frame size, from the scroll plan
    int32_t extent_y = 0;
    size_t stride = 0;             // bytes from one canvas row to the next
    std::vector<uint8_t> canvas;   // (height + extent_y) rows of stride bytes
    size_t origin = 0;             // offset in canvas of the window's top-left pixel
    int32_t current_x = 0;         // canvas column and row of the window
    int32_t current_y = 0;
    std::array<uint8_t, 768> palette{};  // the last frame's palette, zeros after it
    uint32_t palette_size = 0;           // largest palette length copied in so far, in bytes

    // The palette as the player holds it: what the key frame's PLTE set, then
    // every later PLTE (whole) or PPLT run (entries) applied on top. Deltas are
    // computed against this, not against `palette`, whose zeroed tail is not
    // what the player shows.
    std::array<uint8_t, 768> player_palette{};
    uint32_t player_entries = 0;

    int32_t level = 6;             // zlib level of every image datastream (effort under -z)
    bool smallest = false;         // -z: try row filters and strong deflate for every image
    bool sliced = false;           // -z's quick sizes: large rows deflated in slices at once
    // -z: zlib's stream of the unfiltered rows is kept where it is smaller
    // than the strong search's. On a palette object drawn over the picture
    // (its runs of the transparent index) it was, by up to 7 %, where the
    // search takes zlib's word only for streams far smaller than their rows.
    bool plain_zlib = false;
    repeat_merge merge;            // -z: frames held back to merge their repeats
    // -z on a palette canvas: bits per index in the image object, and how many
    // palette entries the frames use (every index is below it; 0: all kept).
    uint32_t index_depth = 8;
    uint32_t palette_entries = 0;
    // -z with -r: the palette chosen for the whole run (RGB triples), which
    // the first reduction starts from; null: it starts black and grows.
    const std::vector<uint8_t>* run_palette = nullptr;
    box_dictionary dictionary;     // -z: boxes shown again from stored objects
    // With more than one thread: placed frames go here to be deflated and
    // written in order; null: each frame is deflated and written as it is placed.
    frame_pipeline* pipeline = nullptr;
    // -z with a pipeline: the frames planned ahead of choices still to settle
    // (plan_ahead.h); null: every frame is planned in its turn.
    plan_ahead* ahead = nullptr;
    // Set: a placed frame goes here instead of being handed on (the frames
    // plan_ahead holds back).
    deferred_frame* placed = nullptr;
    // With a pipeline and without -z: the frames the change boxes are taken
    // against on the deflating threads.
    window_snapshots snapshots;
};
