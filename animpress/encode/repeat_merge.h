// Under -z: a frame that shows the picture before it again is not written;
// the frame it repeats is shown longer instead (a FRAM with its own delay).
//
// This needs every input frame to last the default delay of one tick, which
// holds while the input's FRAM chunks are absent or only restate framing
// mode 1 and a delay of one tick; the conversion stops merging at the first
// FRAM that says more.
#pragma once
#include <cstdint>
#include <cstdio>

#include "animpress/encode/frame_plan.h"

struct repeat_merge {
    bool active = false;     // merging: -z, and the input's timing known so far
    bool holding = false;    // `held` is planned but not written yet
    frame_plan held;
    frame_plan repeat_form;  // how a repeat of `held` is written when it stays a frame of its own
    uint32_t repeats = 0;    // frames after `held` that show its picture again
    bool delay_open = false; // the last frame written has a delay of its own, which the next FRAM ends
};

// Takes the next planned frame: holds it, or counts it as a repeat of the
// held one. 0, or -1 after a message.
int merge_take(repeat_merge& merge, std::FILE* out, uint64_t& written, frame_plan&& plan);

// Writes what is held. `last`: the held frames are the last of the input,
// whose final picture must stay a frame of its own (a player shows the last
// frame without its delay). 0, or -1 after a message.
int merge_flush(repeat_merge& merge, std::FILE* out, uint64_t& written, bool last);

// An input FRAM that keeps every frame at one tick: framing mode 0 or 1, and
// at most a delay change to one tick.
bool fram_keeps_default_timing(const uint8_t* data, uint32_t length);
