#include "player/fram_read.h"

namespace mngplay {

int fram_read(const raw_chunk& fram, fram_change& change, std::string& error)
{
    change = fram_change{};
    const uint32_t n = fram.length;
    if (n == 0)
        return 0;
    const uint8_t* d = fram.data;
    if (d[0] > 4) {
        error = "FRAM of unknown framing mode " + std::to_string(d[0]);
        return -1;
    }
    change.framing_mode = d[0];
    // The subframe name runs to a zero byte, which is there only when more
    // fields follow.
    uint32_t at = 1;
    while (at < n && d[at] != 0)
        ++at;
    if (at - 1 > 79) {
        error = "FRAM name too long";
        return -1;
    }
    if (at >= n)
        return 0;
    ++at;
    if (n - at < 4) {
        error = "FRAM of bad length";
        return -1;
    }
    change.delay_change = d[at];
    const uint8_t timeout_change = d[at + 1];
    change.clip_change = d[at + 2];
    const uint8_t sync_change = d[at + 3];
    at += 4;
    if (change.delay_change > 2 || timeout_change > 8 || change.clip_change > 2 || sync_change > 2) {
        error = "FRAM with an unknown change flag";
        return -1;
    }
    if (change.delay_change != 0) {
        if (n - at < 4) {
            error = "FRAM of bad length";
            return -1;
        }
        change.delay = get32(d + at);
        at += 4;
    }
    if (timeout_change != 0) {
        // A timeout waits for the viewer; played straight through, it does nothing.
        if (n - at < 4) {
            error = "FRAM of bad length";
            return -1;
        }
        at += 4;
    }
    if (change.clip_change != 0) {
        if (n - at < 17 || d[at] > 1) {
            error = n - at < 17 ? "FRAM of bad length" : "FRAM with an unknown clipping type";
            return -1;
        }
        change.clip_relative = d[at] == 1;
        change.clip.left = get_signed32(d + at + 1);
        change.clip.right = get_signed32(d + at + 5);
        change.clip.top = get_signed32(d + at + 9);
        change.clip.bottom = get_signed32(d + at + 13);
        at += 17;
    }
    // Sync ids concern players that wait for other streams; each is 4 bytes.
    if (sync_change != 0 ? (n - at) % 4 != 0 : at != n) {
        error = "FRAM of bad length";
        return -1;
    }
    return 0;
}

}  // namespace mngplay
