#include "animpress/encode/rows_compress.h"

int rows_compress(const encoder_state&, std::vector<uint8_t>&, const uint8_t*, size_t, uint32_t, uint32_t, uint32_t,
                  uint32_t) { return -1; }
