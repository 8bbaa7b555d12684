// The first frame, stored whole: DEFI, IHDR, PLTE, IDAT, IEND of the whole canvas.
#pragma once
#include <cstdint>
#include <cstdio>

#include "animpress/encode/encoder_state.h"

int key_frame_write(encoder_state& state, std::FILE* out, uint64_t& written);
