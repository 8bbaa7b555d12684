// The fields of a FRAM chunk that change what a player shows and when.
#pragma once
#include <cstdint>
#include <string>

#include "player/chunk_walk.h"
#include "player/image_object.h"

namespace mngplay {

struct fram_change {
    uint8_t framing_mode = 0;  // 0: unchanged, else 1 to 4
    uint8_t delay_change = 0;  // 0: none, 1: next subframe only, 2: and the default
    uint32_t delay = 0;        // ticks
    uint8_t clip_change = 0;   // as delay_change
    bool clip_relative = false;
    clip_box clip;             // right and bottom not included, as everywhere
};

// 0, or -1 with `error` set.
int fram_read(const raw_chunk& fram, fram_change& change, std::string& error);

}  // namespace mngplay
