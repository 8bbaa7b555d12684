// Input header check and decoding of one frame's embedded PNG image.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include "animpress/decode/frame_image.h"

// Checks the input MHDR and takes the frame geometry from it. 0, or -1 after a message.
int mhdr_check(frame_image& image, const uint8_t* data, uint32_t length);

// Called with the stream just after an IHDR chunk: reads PLTE (palette frames),
// IDAT and IEND, inflates and unfilters the rows into `image`.
// 0 with the stream after IEND, or -1 after a message.
int frame_decode(frame_image& image, std::FILE* in, const uint8_t* ihdr, uint32_t length);

// frame_decode in its two steps, for a reader that inflates frames on other
// threads: the chunks in file order (the IHDR checks, PLTE, IDAT into `idat`,
// IEND), then the rows, which need nothing but the frame record and `idat`.
// Each 0, or -1 after a message.
// With idat_crc, the IDAT's CRC (a frame's worth of data) is not checked but
// left there for chunk_crc_check, which the caller makes before the rows; a
// failure met after the IDAT is reported as "Invalid CRC" when that CRC is
// wrong, as the one-step reading has it.
int frame_chunks_read(frame_image& image, std::FILE* in, const uint8_t* ihdr, uint32_t length,
                      std::vector<uint8_t>& idat, uint32_t* idat_crc = nullptr);
int frame_rows_decode(frame_image& image, const std::vector<uint8_t>& idat);
