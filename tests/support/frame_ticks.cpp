/*
 * Walks the chunks of an MNG once and records a delay for each image or shown object. The delay in
 * force and the default behind it carry over from chunk to chunk: FRAM changes them, IEND and SHOW
 * record the first, so chunk order decides the result. A refusal returns at once with ok false and
 * the ticks gathered so far.
 */
#include "tests/support/frame_ticks.h"

#include <cstring>

namespace mngtest {

namespace {

uint32_t get32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

}  // namespace

ticks_result frame_ticks(const std::vector<uint8_t>& file)
{
    ticks_result r;
    uint32_t default_delay = 1;
    uint32_t delay = 1;
    size_t at = 8;
    while (at + 12 <= file.size()) {
        const uint32_t length = get32(&file[at]);
        // The loop condition keeps at + 12 within the file, so this subtraction cannot wrap,
        // however large the stored length is.
        if (length > file.size() - at - 12) {
            r.error = "chunk runs past the end";
            return r;
        }
        const uint8_t* data = &file[at + 8];
        const std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
        at += size_t(length) + 12;
        if (type == "MHDR" && length >= 12) {
            r.ticks_per_second = get32(data + 8);
        } else if (type == "IEND") {
            r.ticks.push_back(delay);
        } else if (type == "SHOW") {
            // Each object a SHOW lists is shown as a frame of its own.
            const uint32_t first = length >= 2 ? uint32_t(data[0]) << 8 | data[1] : 0;
            const uint32_t last = length >= 4 ? uint32_t(data[2]) << 8 | data[3] : first;
            for (uint32_t i = first; i <= last && length >= 2; ++i)
                r.ticks.push_back(delay);
        } else if (type == "FRAM") {
            // A FRAM first drops a delay that was not made the default. After change 1 with delay
            // 5, an empty FRAM puts the next image back to 1 tick; after change 2 it stays at 5.
            delay = default_delay;
            if (length == 0)
                continue;
            if (data[0] > 1) {
                r.error = "framing mode " + std::to_string(data[0]);
                return r;
            }
            size_t p = 1;
            while (p < length && data[p] != 0)
                ++p;
            ++p;  // the name's terminator
            // With no change bytes after the name, the reset above is all this FRAM does.
            if (p + 4 > length)
                continue;
            const uint8_t change = data[p];
            if (data[p + 1] != 0 || data[p + 2] != 0 || data[p + 3] != 0) {
                r.error = "FRAM changes more than the delay";
                return r;
            }
            p += 4;
            if (change != 0) {
                if (p + 4 > length) {
                    r.error = "FRAM delay missing";
                    return r;
                }
                delay = get32(data + p);
                if (change == 2)
                    default_delay = delay;
            }
        } else if (type == "MEND") {
            break;
        }
    }
    r.ok = true;
    return r;
}

}  // namespace mngtest
