#include "animpress/plan/step_survey.h"

#include <algorithm>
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

uint64_t bytes_hash(const uint8_t* p, size_t n)
{
    uint64_t h = hash_seed ^ n;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t word = 0;
        std::memcpy(&word, p + i, 8);
        h = hash_step(h, word);
    }
    uint64_t tail = 0;
    std::memcpy(&tail, p + i, n - i);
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
                bytes_hash(frame + (box.top + i) * row_bytes + begin * pixel_size, (end - begin) * pixel_size);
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

template <uint32_t size>
void column_bands(const uint8_t* frame, uint32_t pixel_size, size_t row_bytes, const change_box& box,
                  line_hashes& out)
{
    const uint32_t height = box.bottom - box.top;
    for (uint32_t y = 0; y < height; ++y) {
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

    // It takes at least half of the changed pieces away, and 1/64 of all:
    // fewer is the coincidence of a picture with a repeating pattern or of a
    // small thing that moved along the axis, not a scroll. Pieces that did
    // not change are left out, as a page's blank rows and margins match
    // under any step.
    bool clear() const { return step != 0 && matched * 2 >= changed && matched * 64 >= pieces; }
};

// A piece of the frame before, to be found by its hash.
struct keyed_piece {
    uint32_t piece;
    uint64_t hash;
    uint32_t line;
    auto operator<=>(const keyed_piece&) const = default;
};

// Each changed piece votes for the steps under which the frame before has its
// hash along the same piece, found in the pieces sorted by hash: a frame
// scrolled as a whole changes every piece, and trying every step on every
// piece cost the survey more than the rest of it. Nearer steps first, so that
// on equal counts the nearer wins.
axis_step best_step(const line_hashes& previous, const line_hashes& current)
{
    const uint32_t lines = current.lines;
    axis_step a;
    a.pieces = uint64_t(lines) * current.pieces;
    const int32_t reach = int32_t(std::min<uint32_t>(uint32_t(step_reach), lines - 1));
    // changed_before[i]: changed pieces on the lines before line i.
    std::vector<uint64_t> changed_before(size_t(lines) + 1, 0);
    uint64_t changed = 0;
    for (uint32_t k = 0; k < current.pieces; ++k)
        for (uint32_t i = 0; i < lines; ++i) {
            const size_t n = size_t(k) * lines + i;
            if (current.hashes[n] != previous.hashes[n]) {
                ++changed_before[size_t(i) + 1];
                ++changed;
            }
        }
    // No step can match 1/64 of the pieces.
    if (changed * 64 < a.pieces || reach < 1)
        return a;
    for (uint32_t i = 0; i < lines; ++i)
        changed_before[size_t(i) + 1] += changed_before[i];

    std::vector<keyed_piece> sorted(a.pieces);
    for (uint32_t k = 0; k < current.pieces; ++k)
        for (uint32_t i = 0; i < lines; ++i)
            sorted[size_t(k) * lines + i] = {k, previous.hashes[size_t(k) * lines + i], i};
    std::sort(sorted.begin(), sorted.end());
    std::vector<uint64_t> votes(size_t(2 * reach + 1), 0);  // votes[s + reach]
    for (uint32_t k = 0; k < current.pieces; ++k)
        for (uint32_t i = 0; i < lines; ++i) {
            const size_t n = size_t(k) * lines + i;
            const uint64_t h = current.hashes[n];
            if (h == previous.hashes[n])
                continue;
            const uint32_t from = i > uint32_t(reach) ? i - uint32_t(reach) : 0;
            auto it = std::lower_bound(sorted.begin(), sorted.end(), keyed_piece{k, h, from});
            for (; it != sorted.end() && it->piece == k && it->hash == h && it->line <= i + uint32_t(reach); ++it)
                ++votes[size_t(int64_t(it->line) - i + reach)];
        }
    for (int32_t d = 1; d <= reach; ++d)
        for (const int32_t s : {d, -d}) {
            const uint64_t matched = votes[size_t(s + reach)];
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
    if (box_height >= 2) {
        row_hashes(previous, pixel_size, row_bytes, box, before);
        row_hashes(current, pixel_size, row_bytes, box, now);
        const axis_step rows = best_step(before, now);
        if (rows.clear() && beats_still({0, rows.step}))
            return {0, rows.step};
    }
    if (box_width >= 2) {
        column_hashes(previous, pixel_size, row_bytes, box, before);
        column_hashes(current, pixel_size, row_bytes, box, now);
        const axis_step columns = best_step(before, now);
        if (columns.clear() && beats_still({columns.step, 0}))
            return {columns.step, 0};
    }
    return {};
}
