#include "animpress/encode/box_split.h"

#include <algorithm>
#include <cstring>

#include "common/byte_compare.h"

namespace {

// The picture the frame is compared with, and the frame.
struct split_input {
    const uint8_t* before = nullptr;
    size_t before_step = 0;
    const uint8_t* pixels = nullptr;
    size_t row_step = 0;
    size_t pixel_size = 0;
};

// Which rows and columns of r hold a changed pixel.
struct change_bands {
    std::vector<uint8_t> rows;
    std::vector<uint8_t> columns;
};

change_bands bands_of(const split_input& in, const change_rect& r)
{
    change_bands b;
    b.rows.assign(r.height, 0);
    b.columns.assign(r.width, 0);
    const size_t ps = in.pixel_size;
    for (uint32_t y = 0; y < r.height; ++y) {
        const uint8_t* frame_row = in.pixels + size_t(r.top + y) * in.row_step + size_t(r.left) * ps;
        const uint8_t* canvas_row = in.before + size_t(r.top + y) * in.before_step + size_t(r.left) * ps;
        if (std::memcmp(frame_row, canvas_row, size_t(r.width) * ps) == 0)
            continue;
        b.rows[y] = 1;
        differing_pixels_mark(frame_row, canvas_row, r.width, ps, b.columns.data());
    }
    return b;
}

// r shrunk to its changed pixels; width 0 when none.
change_rect tight(const split_input& in, const change_rect& r)
{
    const change_bands b = bands_of(in, r);
    uint32_t top = 0;
    uint32_t bottom = r.height;
    while (top < bottom && !b.rows[top])
        ++top;
    if (top == bottom)
        return {r.left, r.top, 0, 0};
    while (!b.rows[bottom - 1])
        --bottom;
    uint32_t left = 0;
    uint32_t right = r.width;
    while (!b.columns[left])
        ++left;
    while (!b.columns[right - 1])
        --right;
    return {r.left + left, r.top + top, right - left, bottom - top};
}

// The longest run of zeros strictly inside flags (whose ends are set): its
// start and length; length 0 when there is none.
void longest_gap(const std::vector<uint8_t>& flags, uint32_t& start, uint32_t& length)
{
    start = 0;
    length = 0;
    uint32_t i = 0;
    const uint32_t n = uint32_t(flags.size());
    while (i < n) {
        if (flags[i]) {
            ++i;
            continue;
        }
        uint32_t k = i;
        while (k < n && !flags[k])
            ++k;
        if (k < n && i > 0 && k - i > length) {
            start = i;
            length = k - i;
        }
        i = k;
    }
}

size_t area(const change_rect& r)
{
    return size_t(r.width) * r.height;
}

struct cut {
    change_rect first;
    change_rect second;
    size_t saved = 0;  // pixels no longer in a box
};

// The better of cutting r at its longest unchanged row band and at its
// longest unchanged column band; r is tight.
cut best_cut(const split_input& in, const change_rect& r)
{
    const change_bands b = bands_of(in, r);
    cut best;
    uint32_t start = 0;
    uint32_t length = 0;
    longest_gap(b.rows, start, length);
    if (length != 0) {
        const change_rect a = tight(in, {r.left, r.top, r.width, start});
        const change_rect c =
            tight(in, {r.left, r.top + start + length, r.width, r.height - start - length});
        best = {a, c, area(r) - area(a) - area(c)};
    }
    longest_gap(b.columns, start, length);
    if (length != 0) {
        const change_rect a = tight(in, {r.left, r.top, start, r.height});
        const change_rect c =
            tight(in, {r.left + start + length, r.top, r.width - start - length, r.height});
        const size_t saved = area(r) - area(a) - area(c);
        if (saved > best.saved)
            best = {a, c, saved};
    }
    return best;
}

}  // namespace

std::vector<change_rect> box_split(const uint8_t* before, size_t before_step, const uint8_t* pixels,
                                   size_t row_step, size_t pixel_size, size_t bits_per_pixel, const change_rect& box,
                                   size_t min_saving, const std::function<bool(const change_rect&)>& keep)
{
    std::vector<change_rect> boxes{box};
    if (box.width == 0 || box.height == 0)
        return boxes;
    const split_input in{before, before_step, pixels, row_step, pixel_size};
    // The least pixels a cut must take out, so that no product can overflow.
    const size_t least_pixels = std::max<size_t>(1, (min_saving * 8 + bits_per_pixel - 1) / bits_per_pixel);
    // Greedy: cut the box whose best cut saves the most, until no cut saves
    // enough or the cap is reached. Boxes keep their order of creation, so the
    // result depends on the pixels alone.
    auto cut_of = [&](const change_rect& r) { return keep && keep(r) ? cut{} : best_cut(in, r); };
    std::vector<cut> cuts{cut_of(box)};
    while (boxes.size() < box_split_max) {
        size_t pick = 0;
        for (size_t i = 1; i < cuts.size(); ++i)
            if (cuts[i].saved > cuts[pick].saved)
                pick = i;
        if (cuts[pick].saved < least_pixels)
            break;
        const cut c = cuts[pick];
        boxes[pick] = c.first;
        cuts[pick] = cut_of(c.first);
        boxes.push_back(c.second);
        cuts.push_back(cut_of(c.second));
    }
    return boxes;
}
