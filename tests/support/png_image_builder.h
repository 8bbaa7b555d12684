// PNG image groups of any colour type and depth for MNG fixtures, as image
// tools write them: rows filtered, data split over IDAT chunks, ancillary
// chunks inside.
#pragma once
#include <cstdint>

#include "tests/support/mng_builder.h"

namespace mngtest {

// IHDR, `extra`, IDAT..., IEND of a w x h image whose rows are given packed
// (no filter bytes), filtered with `filter` (0 to 4; 5 takes all five in
// turn), the data split over `idats` IDAT chunks.
bytes image_group(uint32_t w, uint32_t h, uint8_t colour_type, uint8_t depth, const bytes& rows,
                  const bytes& extra = {}, uint8_t filter = 0, int idats = 1);

// 8-bit samples written as 16-bit ones (v * 257), as tools store 8-bit content.
bytes widened(const bytes& eight_bit);

}  // namespace mngtest
