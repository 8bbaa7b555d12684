#include "animpress/encode/frame_place.h"

int mhdr_write(encoder_state&, frame_image&, std::FILE*, uint64_t&, const uint8_t*, uint32_t, const scroll_plan*) { return -1; }
int frame_place(encoder_state&, std::FILE*, uint64_t&, uint32_t, uint32_t, uint32_t, const uint8_t*, size_t,
                const uint8_t*, uint32_t, int32_t, int32_t) { return -1; }
int move_write(std::FILE*, uint64_t&, int32_t, int32_t) { return -1; }
void canvas_update(encoder_state&, const uint8_t*, size_t, const uint8_t*, uint32_t) {}
