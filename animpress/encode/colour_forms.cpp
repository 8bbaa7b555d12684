#include "animpress/encode/colour_forms.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <unordered_map>

#include "animpress/encode/rows_compress.h"
#include "common/error_report.h"

namespace {

uint32_t rgb_at(const uint8_t* p)
{
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

// The rows of w x h indices (one a byte) packed at `depth` bits, each led by
// filter byte 0, into out.rows.
void rows_take(const std::vector<uint8_t>& indices, uint32_t w, uint32_t h, uint32_t depth, palette_overlay& out)
{
    const size_t row = depth < 8 ? (size_t(w) * depth + 7) / 8 : w;
    out.rows.assign((row + 1) * h, 0);
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t* dst = out.rows.data() + (row + 1) * y + 1;
        const uint8_t* src = indices.data() + size_t(y) * w;
        if (depth < 8)
            indices_pack(dst, src, w, depth);
        else
            std::memcpy(dst, src, w);
    }
}

}  // namespace

int index_overlay_make(const box_over_screen& b, uint32_t depth, const uint8_t* palette, uint32_t entries,
                       palette_overlay& out)
{
    out = palette_overlay{};
    try {
        std::array<bool, 256> used{};
        for (uint32_t y = 0; y < b.h; ++y) {
            const uint8_t* p = b.pixels + size_t(b.y + y) * b.row_step + b.x;
            const uint8_t* s = b.screen + size_t(b.y + y) * b.screen_step + b.x;
            for (uint32_t x = 0; x < b.w; ++x)
                if (p[x] != s[x])
                    used[p[x]] = true;
        }
        uint32_t key = 0;
        while (key < 256 && used[key])
            ++key;
        if (key == 256)
            return 0;
        // Where every entry of the palette is taken, the key is one entry
        // past it: the object then has a palette of its own, and more bits
        // per index where the canvas's cannot reach the key.
        while ((1u << depth) <= key)
            depth *= 2;
        if (key >= entries) {
            out.palette.assign(palette, palette + size_t(entries) * 3);
            out.palette.resize(size_t(key + 1) * 3, 0);
        }
        std::vector<uint8_t> indices(size_t(b.w) * b.h);
        for (uint32_t y = 0; y < b.h; ++y) {
            const uint8_t* p = b.pixels + size_t(b.y + y) * b.row_step + b.x;
            const uint8_t* s = b.screen + size_t(b.y + y) * b.screen_step + b.x;
            uint8_t* o = indices.data() + size_t(y) * b.w;
            for (uint32_t x = 0; x < b.w; ++x)
                o[x] = p[x] != s[x] ? p[x] : uint8_t(key);
        }
        out.depth = depth;
        out.trns.assign(key + 1, 255);
        out.trns[key] = 0;
        rows_take(indices, b.w, b.h, depth, out);
    } catch (const std::bad_alloc&) {
        low_memory();
        return -1;
    }
    return 0;
}

int rgb_overlay_make(const box_over_screen& b, palette_overlay& out)
{
    out = palette_overlay{};
    try {
        // The changed pixels' colours, given their entries once all are
        // known; the unchanged pixels, where there are any, take entry 0.
        constexpr uint32_t transparent = 1u << 24;
        std::unordered_map<uint32_t, uint16_t> entry;
        entry.reserve(512);
        bool unchanged = false;
        uint32_t last = transparent + 1;
        for (uint32_t y = 0; y < b.h; ++y) {
            const uint8_t* p = b.pixels + size_t(b.y + y) * b.row_step + size_t(b.x) * 3;
            const uint8_t* s = b.screen + size_t(b.y + y) * b.screen_step + size_t(b.x) * 3;
            for (uint32_t x = 0; x < b.w; ++x) {
                if (std::memcmp(p + x * 3, s + x * 3, 3) == 0) {
                    unchanged = true;
                    continue;
                }
                const uint32_t c = rgb_at(p + x * 3);
                if (c == last)
                    continue;
                last = c;
                entry.emplace(c, 0);
                if (entry.size() > 256)
                    return 0;
            }
        }
        const size_t n = entry.size() + (unchanged ? 1 : 0);
        if (n > 256)
            return 0;
        // Colours in order of brightness: anti-aliased text steps from its
        // background to its ink, so neighbours tend to have neighbouring
        // entries, which the row filters can use.
        std::vector<uint32_t> colours;
        colours.reserve(entry.size());
        for (const auto& [c, unused] : entry)
            colours.push_back(c);
        auto brightness = [](uint32_t c) { return 299 * (c >> 16) + 587 * (c >> 8 & 255) + 114 * (c & 255); };
        std::sort(colours.begin(), colours.end(), [&](uint32_t a, uint32_t c) {
            const uint32_t la = brightness(a), lc = brightness(c);
            return la != lc ? la < lc : a < c;
        });
        const uint16_t first = unchanged ? 1 : 0;
        out.palette.assign(n * 3, 0);
        for (size_t i = 0; i < colours.size(); ++i) {
            entry[colours[i]] = uint16_t(first + i);
            out.palette[(first + i) * 3] = uint8_t(colours[i] >> 16);
            out.palette[(first + i) * 3 + 1] = uint8_t(colours[i] >> 8);
            out.palette[(first + i) * 3 + 2] = uint8_t(colours[i]);
        }
        if (unchanged)
            out.trns.assign(1, 0);
        out.depth = n <= 2 ? 1 : n <= 4 ? 2 : n <= 16 ? 4 : 8;
        std::vector<uint8_t> indices(size_t(b.w) * b.h);
        for (uint32_t y = 0; y < b.h; ++y) {
            const uint8_t* p = b.pixels + size_t(b.y + y) * b.row_step + size_t(b.x) * 3;
            const uint8_t* s = b.screen + size_t(b.y + y) * b.screen_step + size_t(b.x) * 3;
            uint8_t* o = indices.data() + size_t(y) * b.w;
            for (uint32_t x = 0; x < b.w; ++x)
                o[x] = std::memcmp(p + x * 3, s + x * 3, 3) == 0 ? 0 : uint8_t(entry.find(rgb_at(p + x * 3))->second);
        }
        rows_take(indices, b.w, b.h, out.depth, out);
    } catch (const std::bad_alloc&) {
        low_memory();
        return -1;
    }
    return 0;
}
