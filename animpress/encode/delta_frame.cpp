#include "animpress/encode/delta_frame.h"

bool row_unchanged(const encoder_state&, uint32_t, const uint8_t*, size_t) { return false; }
bool column_unchanged(const encoder_state&, uint32_t, const uint8_t*, size_t) { return false; }
change_rect change_box(const encoder_state&, const uint8_t*, size_t) { return {}; }
std::vector<uint8_t> pplt_build(const encoder_state&, const uint8_t*, uint32_t) { return {}; }
int delta_compress(const encoder_state&, std::vector<uint8_t>&, const uint8_t*, size_t, uint32_t, uint32_t, uint32_t,
                   uint32_t) { return -1; }
int delta_frame_write(encoder_state&, std::FILE*, uint64_t&, const uint8_t*, size_t, const uint8_t*, uint32_t) { return -1; }
