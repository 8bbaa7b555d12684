// Input header check and decoding of one frame's embedded PNG image.
#pragma once
#include <cstdint>
#include <cstdio>

#include "animpress/decode/frame_image.h"

// Checks the input MHDR and takes the frame geometry from it. 0, or -1 after a message.
int mhdr_check(frame_image& image, const uint8_t* data, uint32_t length);

// Called with the stream just after an IHDR chunk: reads PLTE (palette frames),
// IDAT and IEND, inflates and unfilters the rows into `image`.
// 0 with the stream after IEND, or -1 after a message.
int frame_decode(frame_image& image, std::FILE* in, const uint8_t* ihdr, uint32_t length);
