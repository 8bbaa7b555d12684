// The strong row compressor: packed rows in, the smallest zlib stream of an
// equivalent PNG-filtered image out.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// `packed` holds h rows, each a filter byte 0 followed by row_len bytes (what
// the row packers build). bpp is the bytes per pixel that the filters take as
// the left neighbour (1 or 3). effort 0..9 (the run's level) sets how hard it
// tries. Writes into `out` the smallest zlib stream found of the rows with PNG
// filters chosen per row; it inflates to a filtered image that unfilters back
// to the rows of `packed`. 0, or -1 after a message.
int idat_optimize(std::vector<uint8_t>& out, const std::vector<uint8_t>& packed, size_t row_len, uint32_t h,
                  uint32_t bpp, int effort);
