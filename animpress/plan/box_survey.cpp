/*
 * Finds the rectangle where two frames differ, condenses its size and current pixels into a 64-bit
 * key, and marks frames whose key recurs further on. The functions share no state: the caller
 * passes the box along and gathers the keys in frame order. Equal keys are not checked against the
 * pixels.
 */
#include "animpress/plan/box_survey.h"

#include <cstring>
#include <unordered_set>

#include "common/byte_compare.h"

namespace {

uint64_t mix(uint64_t h, uint64_t v)
{
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h * 0xFF51AFD7ED558CCDull;
}

}  // namespace

change_box change_box_find(const uint8_t* previous, const uint8_t* current, uint32_t width, uint32_t height,
                           uint32_t pixel_size, size_t row_bytes)
{
    const size_t line = size_t(width) * pixel_size;
    uint32_t top = 0;
    while (top < height && std::memcmp(previous + top * row_bytes, current + top * row_bytes, line) == 0)
        ++top;
    if (top == height || line == 0)
        return {};
    uint32_t bottom = height;
    // Needs no bound: row top differs, so this stops at top + 1 at the latest.
    while (std::memcmp(previous + (bottom - 1) * row_bytes, current + (bottom - 1) * row_bytes, line) == 0)
        --bottom;
    size_t first = line;
    size_t last = 0;
    for (uint32_t y = top; y < bottom; ++y) {
        const uint8_t* a = previous + y * row_bytes;
        const uint8_t* b = current + y * row_bytes;
        first = first_difference(a, b, first);
        if (last < line)
            last += last_difference(a + last, b + last, line - last);
    }
    // Byte offsets widen to whole pixels: at 3 bytes a pixel, first 7 and last 8 give left 2,
    // right 3.
    return {uint32_t(first / pixel_size), top, uint32_t((last + pixel_size - 1) / pixel_size), bottom};
}

// The box's position stays out of the key, so the same change elsewhere on the frame matches.
uint64_t change_key(const uint8_t* current, const change_box& box, uint32_t pixel_size, size_t row_bytes)
{
    if (box.empty())
        return 0;
    // Eight bytes a step: a byte a step made the survey's keys 5 % of -z on
    // one thread, each step waiting on the multiply before it.
    uint64_t h = mix(mix(0, box.right - box.left), box.bottom - box.top);
    const size_t box_line = size_t(box.right - box.left) * pixel_size;
    for (uint32_t y = box.top; y < box.bottom; ++y) {
        const uint8_t* row = current + y * row_bytes + size_t(box.left) * pixel_size;
        size_t i = 0;
        for (; i + 8 <= box_line; i += 8) {
            uint64_t word = 0;
            std::memcpy(&word, row + i, 8);
            h = mix(h, word);
        }
        for (; i < box_line; ++i)
            h = mix(h, row[i]);
    }
    // 0 is kept for unchanged frames, which repeats_later skips.
    return h == 0 ? 1 : h;
}

std::vector<bool> repeats_later(const std::vector<uint64_t>& keys)
{
    std::vector<bool> later(keys.size(), false);
    std::unordered_set<uint64_t> seen;
    // Backwards, so seen holds only later frames' keys: {5, 0, 5} gives {true, false, false}.
    for (size_t i = keys.size(); i-- > 0;) {
        if (keys[i] == 0)
            continue;
        later[i] = !seen.insert(keys[i]).second;
    }
    return later;
}
