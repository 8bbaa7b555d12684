// Writes a planned frame as chunks, in the order the format needs; it decides
// nothing and reads no encoder state.
#pragma once
#include <cstdint>
#include <cstdio>

#include "animpress/encode/frame_plan.h"

// [FRAM of the plan's delay] then DEFI IHDR [PLTE] IDAT IEND, or [MOVE] DHDR
// [PLTE|PPLT] [IDAT] IEND, or [MOVE] SHOW. A frame of several layers goes as
// FRAM (delay 0 for the next subframe), the first layer and every further one
// but the last, then FRAM (the frame's delay, or empty) and the last layer.
// 0, or -1 after "IO error".
int frame_plan_write(std::FILE* out, uint64_t& written, const frame_plan& plan);

// The bytes frame_plan_write writes for the plan, its delay FRAMs left out
// (the two FRAMs that several layers need are counted).
uint64_t frame_plan_size(const frame_plan& plan);

// MOVE of object 1 by (-dx, -dy); nothing for (0, 0).
int move_write(std::FILE* out, uint64_t& written, int32_t dx, int32_t dy);

// A FRAM chunk carrying exactly the given data. 0, or -1 after a message.
int fram_write(std::FILE* out, uint64_t& written, const uint8_t* data, uint32_t length);
