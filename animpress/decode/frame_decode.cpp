#include "animpress/decode/frame_decode.h"

int mhdr_check(frame_image&, const uint8_t*, uint32_t) { return -1; }
int frame_decode(frame_image&, std::FILE*, const uint8_t*, uint32_t) { return -1; }
