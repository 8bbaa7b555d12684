// What one output frame consists of, decided before anything is written: the
// planner fills it (and brings the encoder's model of the player up to date),
// the writer turns it into chunks and decides nothing.
#pragma once
#include <cstdint>
#include <vector>

#include "common/chunk_layouts.h"

struct frame_plan {
    bool key = false;                  // an object defined whole (DEFI IHDR [PLTE] IDAT IEND) or a delta frame
    bool show = false;                 // a stored object shown again: [MOVE] SHOW of object_id
    bool same_picture = false;         // a SHOW that draws what is on screen already: a repeat
    bool redraws = false;              // a delta that covers objects drawn over object 1: never a repeat
    uint16_t object_id = 1;            // the object a SHOW shows (a defined object's id is in defi)
    bool move_object = false;          // a MOVE of object_id to (object_x, object_y) before its SHOW
    int32_t object_x = 0;
    int32_t object_y = 0;
    std::vector<uint8_t> global_palette;  // a top-level PLTE first, for objects with an empty PLTE
    int32_t dx = 0;                    // delta frame: MOVE of the object by (-dx, -dy) first; none for (0, 0)
    int32_t dy = 0;
    uint8_t defi[defi_layout::length_located] = {};
    uint32_t defi_length = 0;
    uint8_t ihdr[ihdr_layout::length] = {};
    uint8_t dhdr[dhdr_layout::length_located] = {};
    uint32_t dhdr_length = 0;
    std::vector<uint8_t> trns;         // a defined object's tRNS (its transparent colour), when not empty
    uint32_t palette_type = 0;         // type_plte, type_pplt, or 0 for no palette chunk
    std::vector<uint8_t> palette;      // that chunk's data
    bool has_idat = false;
    std::vector<uint8_t> idat;
    // -z: a BACK first that makes object 1 the background image, and a
    // framing mode (1 or 3; 0: kept) for this frame on.
    bool back_image = false;
    uint8_t framing_mode = 0;
    uint32_t delay_ticks = 0;          // 0: the default delay, no FRAM of its own (merged repeats set it)
    bool end_delay = false;            // an empty FRAM first: the frame before had a delay of its own
    // -z: further layers of the same picture after this one (delta blocks on
    // object 1 without a MOVE, or SHOWs), none with layers or delays of their
    // own. The layers before the last go in a subframe of delay 0, which
    // players never show; the last one carries the frame's delay.
    std::vector<frame_plan> more_layers;
};

// A delta frame that shows exactly the picture before it: no MOVE, no palette
// change, no pixel change.
inline bool plan_repeats_picture(const frame_plan& plan)
{
    if (plan.show)
        return plan.same_picture;
    if (plan.redraws)
        return false;
    return !plan.key && plan.dx == 0 && plan.dy == 0 && plan.palette_type == 0 && !plan.has_idat;
}
