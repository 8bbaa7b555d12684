#include "animpress/encode/key_frame.h"

int key_frame_write(encoder_state&, std::FILE*, uint64_t&) { return -1; }
