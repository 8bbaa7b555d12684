// Decodes an MNG datastream with libmng, an independent decoder, and hands back
// every frame it displays as RGB, so tests can check animpress output against
// a player that real viewers use.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/test_player.h"

namespace mngtest {

enum class libmng_mode {
    read_display,       // mng_readdisplay: decode while reading, as a viewer's first play
    read_then_display,  // mng_read, then mng_display: play the stored copy, as on a replay
};

// When a frame is on screen, in libmng's virtual milliseconds: from `start`
// for `length` (0 for a last picture that no timer followed).
struct frame_span {
    uint64_t start = 0;
    uint32_t length = 0;
};

struct libmng_result {
    bool ok = false;
    std::string error;                 // libmng's error text and code, when !ok
    int error_code = 0;                // libmng's retcode (0 when ok)
    std::vector<played_frame> frames;  // empty when a sink took them
    size_t frame_count = 0;
    std::vector<frame_span> spans;     // one per frame, kept even when a sink took the pictures
    uint64_t running_time = 0;         // the sum of every span
    std::vector<std::string> trace;    // one line per callback, when asked for
};

// A frame is the canvas as it stands when libmng sets its timer: libmng has
// drawn the picture and asks to wait that long before it draws the next, so
// the picture stays on screen for the timer's span. The last canvas counts
// too if it was refreshed after the last timer (with a span of 0).
libmng_result libmng_play(const std::vector<uint8_t>& file, libmng_mode mode = libmng_mode::read_display,
                          const frame_sink* sink = nullptr, bool keep_trace = false);

}  // namespace mngtest
