#include "animpress/scroll/shift_search.h"

uint32_t shift_match(int32_t, int32_t, uint32_t, uint32_t, const uint8_t*, const uint8_t*, uint32_t, uint32_t) { return 0; }
void shift_search(const run_options&, int32_t& dx, int32_t& dy, uint32_t, uint32_t, const uint8_t*, const uint8_t*,
                  uint32_t, uint32_t) { dx = dy = 0; }
