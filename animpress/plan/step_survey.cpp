#include "animpress/plan/step_survey.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "animpress/scroll/shift_search.h"

namespace {

constexpr uint64_t hash_seed = 0x243f6a8885a308d3u;
constexpr uint64_t hash_factor = 0x9e3779b97f4a7c15u;

uint64_t hash_step(uint64_t h, uint64_t word)
{
    h = (h ^ word) * hash_factor;
    return h ^ (h >> 29);
}

// Every other word of a piece of a row: a frame moved up or down moves whole
// rows, so the step matches as well at half the cost (what matches by
// chance the pixel count then turns down).
uint64_t row_piece_hash(const uint8_t* p, size_t n)
{
    uint64_t h = hash_seed ^ n;
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        uint64_t word = 0;
        std::memcpy(&word, p + i, 8);
        h = hash_step(h, word);
    }
    uint64_t tail = 0;
    std::memcpy(&tail, p + i, std::min<size_t>(n - i, 8));
    return hash_step(h, tail);
}

// Pieces a row (a column) is cut into: a window's text moves while the
// things beside it (a scrollbar's thumb, a pointer, a panel) stay, so whole
// rows seldom match where most of each row does.
uint32_t pieces_of(uint32_t length)
{
    return std::clamp<uint32_t>(length / 32, 1, 8);
}

// The hashes of one frame's pieces along one axis, piece by piece:
// hashes[k * lines + i] is piece k of line i, so that the matching under a
// step runs along contiguous lines.
struct line_hashes {
    uint32_t lines = 0;
    uint32_t pieces = 0;
    std::vector<uint64_t> hashes;
};

// Lines are the box's rows, each cut across the box's width.
void row_hashes(const uint8_t* frame, uint32_t pixel_size, size_t row_bytes, const change_box& box,
                line_hashes& out)
{
    const uint32_t width = box.right - box.left;
    out.lines = box.bottom - box.top;
    out.pieces = pieces_of(width);
    out.hashes.resize(size_t(out.lines) * out.pieces);
    for (uint32_t k = 0; k < out.pieces; ++k) {
        const size_t begin = box.left + size_t(width) * k / out.pieces;
        const size_t end = box.left + size_t(width) * (k + 1) / out.pieces;
        for (uint32_t i = 0; i < out.lines; ++i)
            out.hashes[size_t(k) * out.lines + i] =
                row_piece_hash(frame + (box.top + i) * row_bytes + begin * pixel_size, (end - begin) * pixel_size);
    }
}

// Reads a pixel of a known size as one word: a call of memcpy for each pixel
// cost more than the whole hash.
// Frames are of palette indices or of red, green and blue; 0 for any other
// size, read byte by byte.
template <uint32_t size>
uint64_t pixel_at(const uint8_t* p, uint32_t pixel_size)
{
    uint64_t v = 0;
    for (uint32_t b = 0; b < (size != 0 ? size : pixel_size); ++b)
        v = v << 8 | p[b];
    return v;
}

// A column's hash takes every 4th row of its band: a frame moved sideways
// moves every row alike, so the step matches as well, and the columns cost a
// quarter (what matches by chance the pixel count then turns down).
constexpr uint32_t column_row_stride = 4;

template <uint32_t size>
void column_bands(const uint8_t* frame, uint32_t pixel_size, size_t row_bytes, const change_box& box,
                  line_hashes& out)
{
    const uint32_t height = box.bottom - box.top;
    for (uint32_t y = 0; y < height; y += column_row_stride) {
        const uint32_t q = uint32_t(uint64_t(y) * out.pieces / height);
        const uint8_t* row = frame + (box.top + y) * row_bytes + size_t(box.left) * pixel_size;
        uint64_t* band = out.hashes.data() + size_t(q) * out.lines;
        for (uint32_t x = 0; x < out.lines; ++x)
            band[x] = hash_step(band[x], pixel_at<size>(row + size_t(x) * pixel_size, pixel_size));
    }
}

// Lines are the box's columns, each cut into bands of the box's rows.
void column_hashes(const uint8_t* frame, uint32_t pixel_size, size_t row_bytes, const change_box& box,
                   line_hashes& out)
{
    out.lines = box.right - box.left;
    out.pieces = pieces_of(box.bottom - box.top);
    out.hashes.assign(size_t(out.lines) * out.pieces, hash_seed);
    if (pixel_size == 1)
        column_bands<1>(frame, 1, row_bytes, box, out);
    else if (pixel_size == 3)
        column_bands<3>(frame, 3, row_bytes, box, out);
    else
        column_bands<0>(frame, pixel_size, row_bytes, box, out);
}

// The step along one axis under which most of the changed pieces match.
struct axis_step {
    int32_t step = 0;
    uint64_t matched = 0;  // changed pieces the step matches
    uint64_t changed = 0;  // changed pieces that have a piece to match under it
    uint64_t pieces = 0;   // lines * pieces a line
    uint64_t changed_all = 0;

    // It takes at least half of the changed pieces away, and 1/64 of all:
    // fewer is the coincidence of a picture with a repeating pattern or of a
    // small thing that moved along the axis, not a scroll. Pieces that did
    // not change are left out, as a page's blank rows and margins match
    // under any step.
    bool clear() const { return step != 0 && matched * 2 >= changed && matched * 64 >= pieces; }
};

// Changed pieces that pick the steps worth counting over all of them: a frame
// scrolled as a whole changes every piece, and trying every step on every
// piece cost the survey more than the rest of it. A step that matches half of
// the changed pieces matches about half of these.
constexpr size_t step_sample = 256;
// The steps the sample votes for most, counted over every changed piece.
constexpr size_t step_candidates = 4;

// Nearer steps first, so that on equal counts the nearer wins.
axis_step best_step(const line_hashes& previous, const line_hashes& current)
{
    const uint32_t lines = current.lines;
    axis_step a;
    a.pieces = uint64_t(lines) * current.pieces;
    const int32_t reach = int32_t(std::min<uint32_t>(uint32_t(step_reach), lines - 1));
    // changed_before[i]: changed pieces on the lines before line i.
    std::vector<uint64_t> changed_before(size_t(lines) + 1, 0);
    std::vector<uint32_t> changed;  // k * lines + i for piece k of line i
    for (uint32_t k = 0; k < current.pieces; ++k)
        for (uint32_t i = 0; i < lines; ++i) {
            const size_t n = size_t(k) * lines + i;
            if (current.hashes[n] != previous.hashes[n]) {
                ++changed_before[size_t(i) + 1];
                changed.push_back(uint32_t(n));
            }
        }
    a.changed_all = changed.size();
    // No step can match 1/64 of the pieces.
    if (a.changed_all * 64 < a.pieces || reach < 1)
        return a;
    for (uint32_t i = 0; i < lines; ++i)
        changed_before[size_t(i) + 1] += changed_before[i];

    // The votes of evenly spread changed pieces, steps in the order they rank.
    const int32_t width = 2 * reach + 1;
    std::vector<uint32_t> votes(size_t(width), 0);  // votes[s + reach]
    const size_t samples = std::min(changed.size(), step_sample);
    for (size_t t = 0; t < samples; ++t) {
        const uint32_t n = changed[t * changed.size() / samples];
        const int32_t i = int32_t(n % lines);
        const uint64_t h = current.hashes[n];
        const uint64_t* line = previous.hashes.data() + (n - uint32_t(i));
        for (int32_t s = std::max(-reach, -i); s <= std::min(reach, int32_t(lines) - 1 - i); ++s)
            votes[size_t(s + reach)] += line[i + s] == h;
    }
    std::vector<int32_t> order;
    for (int32_t d = 1; d <= reach; ++d)
        for (const int32_t s : {d, -d})
            if (votes[size_t(s + reach)] != 0)
                order.push_back(s);
    std::stable_sort(order.begin(), order.end(),
                     [&](int32_t x, int32_t y) { return votes[size_t(x + reach)] > votes[size_t(y + reach)]; });
    if (order.size() > step_candidates)
        order.resize(step_candidates);
    // In the order of nearness again, so that equal counts keep the nearer.
    std::sort(order.begin(), order.end(), [](int32_t x, int32_t y) {
        return std::abs(x) != std::abs(y) ? std::abs(x) < std::abs(y) : x > y;
    });
    for (const int32_t s : order) {
        uint64_t matched = 0;
        for (const uint32_t n : changed) {
            const int64_t to = int64_t(n % lines) + s;
            matched += to >= 0 && to < int64_t(lines) && current.hashes[n] == previous.hashes[size_t(int64_t(n) + s)];
        }
        if (matched > a.matched) {
            a.step = s;
            a.matched = matched;
            // The changed pieces on the lines that have a line under the step.
            const size_t first = size_t(std::max(0, -s));
            const size_t last = size_t(std::min<int64_t>(lines, int64_t(lines) - s));
            a.changed = changed_before[last] - changed_before[first];
        }
    }
    return a;
}

}  // namespace

frame_step step_find(const uint8_t* previous, const uint8_t* current, uint32_t width, uint32_t height,
                     uint32_t pixel_size, size_t row_bytes, const change_box& box)
{
    if (box.empty())
        return {};
    const uint32_t box_width = box.right - box.left, box_height = box.bottom - box.top;
    if (uint64_t(box_width) * box_height * 64 < uint64_t(width) * height)
        return {};
    const uint32_t row_length = uint32_t(row_bytes);
    const auto beats_still = [&](const frame_step& s) {
        return shift_match(s.dx, s.dy, width, height, previous, current, pixel_size, row_length) >
               shift_match(0, 0, width, height, previous, current, pixel_size, row_length);
    };
    line_hashes before, now;
    // Rows first: documents and terminals scroll up and down, and where the
    // rows find the step the columns need not be hashed.
    row_hashes(previous, pixel_size, row_bytes, box, before);
    row_hashes(current, pixel_size, row_bytes, box, now);
    const axis_step rows = best_step(before, now);
    if (rows.clear() && beats_still({0, rows.step}))
        return {0, rows.step};
    // To beat standing still over the whole frame, what moved sideways must
    // cover about half of it, and so change a good share of the pieces of
    // the box's rows: where fewer than 1/8 changed (objects of an arcade
    // game flickering far apart), the columns are not hashed.
    if (rows.changed_all * 8 < rows.pieces)
        return {};
    if (box_width >= 2) {
        column_hashes(previous, pixel_size, row_bytes, box, before);
        column_hashes(current, pixel_size, row_bytes, box, now);
        const axis_step columns = best_step(before, now);
        if (columns.clear() && beats_still({columns.step, 0}))
            return {columns.step, 0};
    }
    return {};
}
