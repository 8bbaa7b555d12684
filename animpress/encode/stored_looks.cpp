#include "animpress/encode/stored_looks.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <map>
#include <new>
#include <string>

#include "animpress/decode/frame_decode.h"
#include "animpress/decode/frame_image.h"
#include "animpress/encode/idat_optimize.h"
#include "animpress/encode/rows_compress.h"
#include "common/byte_order.h"
#include "common/chunk_layouts.h"
#include "common/chunk_stream.h"
#include "common/type_codes.h"

namespace {

constexpr int not_applicable = 1;
constexpr uint8_t outside = 0xFF;      // a key's pixel that is not the part's (no index reaches it)
constexpr uint16_t residue_id = 2;     // the one-time object of each frame's other parts
constexpr uint16_t first_look_id = 3;
constexpr uint16_t last_look_id = 65534;
constexpr size_t key_bytes_limit = size_t(64) << 20;
// What showing a stored look again costs at most: MOVE (25) and SHOW (17).
constexpr size_t use_cost = 42;
constexpr uint32_t simplicity = 0x267;  // what -z's usual output declares

// The stream, read frame by frame from its start.
struct frame_reader {
    std::FILE* in = nullptr;
    frame_image image;
    std::vector<uint8_t> data;
    std::vector<uint8_t> mhdr;
};

// 0 and the reader after the MHDR; not_applicable, or -1 after a message.
int reader_open(frame_reader& r)
{
    if (std::fseek(r.in, 0, SEEK_SET) != 0)
        return not_applicable;
    std::array<uint8_t, 8> signature{};
    if (std::fread(signature.data(), 1, signature.size(), r.in) != signature.size() || signature != mng_signature)
        return not_applicable;
    uint32_t type = 0;
    if (chunk_read(r.in, r.data, type) != 0)
        return -1;
    if (type != type_mhdr || r.data.size() != mhdr_layout::length ||
        mhdr_check(r.image, r.data.data(), uint32_t(r.data.size())) != 0)
        return not_applicable;
    r.mhdr = r.data;
    return 0;
}

// 0 with the next frame in r.image, 2 at MEND; not_applicable for any other
// chunk, -1 after a message.
int frame_next(frame_reader& r)
{
    uint32_t type = 0;
    if (chunk_read(r.in, r.data, type) != 0)
        return -1;
    if (type == type_mend)
        return 2;
    if (type != type_ihdr)
        return not_applicable;
    return frame_decode(r.image, r.in, r.data.data(), uint32_t(r.data.size())) == 0 ? 0 : -1;
}

uint32_t depth_for(uint32_t entries)
{
    return entries <= 2 ? 1 : entries <= 4 ? 2 : entries <= 16 ? 4 : 8;
}

struct part {
    uint32_t x = 0, y = 0;
    std::string key;  // width and height (4 bytes each), then the box's indices, `outside` where not the part's
};

uint32_t key_width(const std::string& key) { return be_read32(reinterpret_cast<const uint8_t*>(key.data())); }
uint32_t key_height(const std::string& key) { return be_read32(reinterpret_cast<const uint8_t*>(key.data()) + 4); }

// The frame's pixels that differ from the background, cut into 8-connected
// parts, in the order of their first pixel.
void parts_find(const frame_image& frame, const std::vector<uint8_t>& background, std::vector<int32_t>& label,
                std::vector<uint32_t>& stack, std::vector<uint32_t>& pixels, std::vector<part>& parts)
{
    const uint32_t w = frame.width, h = frame.height;
    const uint8_t* f = frame.pixels.data();
    parts.clear();
    label.assign(size_t(w) * h, -1);
    for (uint32_t p = 0; p < w * h; ++p) {  // w * h fits: frame_fits
        if (f[p] == background[p] || label[p] >= 0)
            continue;
        pixels.clear();
        stack.assign(1, p);
        label[p] = 0;
        uint32_t x0 = w, y0 = h, x1 = 0, y1 = 0;
        while (!stack.empty()) {
            const uint32_t q = stack.back();
            stack.pop_back();
            pixels.push_back(q);
            const int32_t qx = int32_t(q % w), qy = int32_t(q / w);
            x0 = std::min(x0, uint32_t(qx));
            x1 = std::max(x1, uint32_t(qx));
            y0 = std::min(y0, uint32_t(qy));
            y1 = std::max(y1, uint32_t(qy));
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    const int32_t nx = qx + dx, ny = qy + dy;
                    if (nx < 0 || ny < 0 || nx >= int32_t(w) || ny >= int32_t(h))
                        continue;
                    const uint32_t n = uint32_t(ny) * w + uint32_t(nx);
                    if (label[n] < 0 && f[n] != background[n]) {
                        label[n] = 0;
                        stack.push_back(n);
                    }
                }
        }
        part c;
        c.x = x0;
        c.y = y0;
        const uint32_t bw = x1 - x0 + 1, bh = y1 - y0 + 1;
        c.key.assign(8 + size_t(bw) * bh, char(outside));
        be_write32(reinterpret_cast<uint8_t*>(c.key.data()), bw);
        be_write32(reinterpret_cast<uint8_t*>(c.key.data()) + 4, bh);
        for (const uint32_t q : pixels)
            c.key[8 + size_t(q / w - y0) * bw + (q % w - x0)] = char(f[q]);
        parts.push_back(std::move(c));
    }
}

void chunk_put(std::vector<uint8_t>& out, uint32_t type, const uint8_t* data, size_t length)
{
    uint8_t head[8];
    be_write32(head, uint32_t(length));
    be_write32(head + 4, type);
    out.insert(out.end(), head, head + 8);
    if (length != 0)
        out.insert(out.end(), data, data + length);
    uLong crc = crc32(0, head + 4, 4);
    if (length != 0)
        crc = crc32(crc, data, uInt(length));
    uint8_t tail[4];
    be_write32(tail, uint32_t(crc));
    out.insert(out.end(), tail, tail + 4);
}

void chunk_put(std::vector<uint8_t>& out, uint32_t type, const std::vector<uint8_t>& data)
{
    chunk_put(out, type, data.data(), data.size());
}

void ihdr_put(std::vector<uint8_t>& out, uint32_t w, uint32_t h, uint32_t depth)
{
    uint8_t ihdr[ihdr_layout::length] = {};
    be_write32(ihdr + ihdr_layout::width, w);
    be_write32(ihdr + ihdr_layout::height, h);
    ihdr[ihdr_layout::bit_depth] = uint8_t(depth);
    ihdr[ihdr_layout::colour_type] = ihdr_layout::colour_palette;
    chunk_put(out, type_ihdr, ihdr, sizeof ihdr);
}

void defi_put(std::vector<uint8_t>& out, uint16_t id, uint32_t x, uint32_t y)
{
    uint8_t defi[defi_layout::length_located] = {};
    be_write16(defi + defi_layout::object_id, id);
    defi[defi_layout::concrete] = 1;
    be_write32(defi + defi_layout::x_location, x);
    be_write32(defi + defi_layout::y_location, y);
    chunk_put(out, type_defi, defi, sizeof defi);
}

// Rows of indices (w x h, `row_step` apart) packed at `depth` bits, each led
// by filter byte 0, deflated. 0, or -1 after a message.
int indices_deflate(std::vector<uint8_t>& idat, const uint8_t* base, size_t row_step, uint32_t w, uint32_t h,
                    uint32_t depth, int effort, bool quick)
{
    const size_t row_len = (size_t(w) * depth + 7) / 8;
    std::vector<uint8_t> packed((row_len + 1) * h);
    for (uint32_t y = 0; y < h; ++y)
        indices_pack(packed.data() + (row_len + 1) * y + 1, base + row_step * y, w, depth);
    if (quick) {
        uLongf n = compressBound(uLong(packed.size()));
        idat.resize(n);
        if (compress2(idat.data(), &n, packed.data(), uLong(packed.size()), 9) != Z_OK)
            throw std::bad_alloc();
        idat.resize(n);
        return 0;
    }
    return idat_optimize(idat, packed, row_len, h, 1, effort);
}

// A part's box as an object of its own palette: entry 0 transparent, then
// the canvas colours it uses. `quick`: zlib -9 in place of the strong
// deflate (for the survey's estimate). 0, or -1 after a message.
int look_put(std::vector<uint8_t>& out, uint16_t id, uint32_t x, uint32_t y, const std::string& key,
             const std::vector<uint8_t>& palette, int effort, bool quick)
{
    const uint32_t w = key_width(key), h = key_height(key);
    const uint8_t* box = reinterpret_cast<const uint8_t*>(key.data()) + 8;
    std::array<int16_t, 256> slot;
    slot.fill(-1);
    for (size_t i = 0; i < size_t(w) * h; ++i)
        if (box[i] != outside)
            slot[box[i]] = 0;
    std::vector<uint8_t> plte(3, 0);
    int16_t next = 1;
    for (uint32_t i = 0; i < 256; ++i)
        if (slot[i] == 0) {
            slot[i] = next++;
            plte.insert(plte.end(), palette.begin() + 3 * i, palette.begin() + 3 * i + 3);
        }
    std::vector<uint8_t> indices(size_t(w) * h);
    for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = box[i] == outside ? 0 : uint8_t(slot[box[i]]);
    std::vector<uint8_t> idat;
    if (indices_deflate(idat, indices.data(), w, w, h, depth_for(uint32_t(next)), effort, quick) != 0)
        return -1;
    defi_put(out, id, x, y);
    ihdr_put(out, w, h, depth_for(uint32_t(next)));
    chunk_put(out, type_plte, plte);
    const uint8_t transparent = 0;
    chunk_put(out, type_trns, &transparent, 1);
    chunk_put(out, type_idat, idat);
    chunk_put(out, type_iend, nullptr, 0);
    return 0;
}

void move_show_put(std::vector<uint8_t>& out, uint16_t id, bool moved, uint32_t x, uint32_t y)
{
    if (moved) {
        uint8_t move[move_layout::length] = {};
        be_write16(move + move_layout::first_id, id);
        be_write16(move + move_layout::last_id, id);
        move[move_layout::move_type] = move_layout::type_replace;
        be_write32(move + move_layout::x_location, x);
        be_write32(move + move_layout::y_location, y);
        chunk_put(out, type_move, move, sizeof move);
    }
    uint8_t show[5] = {};
    be_write16(show, id);
    be_write16(show + 2, id);
    chunk_put(out, type_show, show, sizeof show);
}

// The FRAM that starts a frame: empty at the default delay of one tick,
// else with the frame's own delay for this subframe only.
void fram_put(std::vector<uint8_t>& out, uint8_t mode, uint32_t ticks)
{
    if (ticks == 1) {
        chunk_put(out, type_fram, &mode, mode == 0 ? 0 : 1);
        return;
    }
    uint8_t fram[10] = {mode, 0, 1, 0, 0, 0};
    be_write32(fram + 6, ticks);
    chunk_put(out, type_fram, fram, sizeof fram);
}

struct look_use {
    uint32_t uses = 0;
    bool stored = false;
    uint16_t id = 0;       // once defined
    uint32_t x = 0, y = 0; // where it stands
};

// The frames as the survey sees them: each one's ticks (1 and one more for
// each repeat after it).
struct run_survey {
    std::vector<uint8_t> palette;
    std::vector<uint8_t> background;
    std::vector<uint32_t> ticks;
    std::map<std::string, look_use> looks;
};

// Whether the frame can go in this form, against the first frame's facts.
bool frame_fits(const frame_image& frame, const run_survey& s, bool first)
{
    // Parts are found by pixel numbers of 32 bits.
    if (frame.pixel_size != 1 || frame.palette_size == 0 || frame.palette_size > 255 * 3 ||
        uint64_t(frame.width) * frame.height > uint64_t(INT32_MAX) ||
        frame.pixels.size() != size_t(frame.width) * frame.height)
        return false;
    return first || (frame.palette_size == s.palette.size() &&
                     std::equal(s.palette.begin(), s.palette.end(), frame.palette.begin()) &&
                     frame.pixels.size() == s.background.size());
}

int survey_take(frame_reader& r, run_survey& s)
{
    int e = reader_open(r);
    if (e != 0)
        return e;
    std::vector<uint8_t> previous;
    std::vector<int32_t> label;
    std::vector<uint32_t> stack, pixels;
    std::vector<part> parts;
    size_t key_bytes = 0;
    for (uint32_t k = 0;; ++k) {
        e = frame_next(r);
        if (e == 2)
            break;
        if (e != 0)
            return e;
        if (!frame_fits(r.image, s, k == 0))
            return not_applicable;
        if (k == 0) {
            s.palette.assign(r.image.palette.begin(), r.image.palette.begin() + r.image.palette_size);
            s.background = r.image.pixels;
        } else if (r.image.pixels == previous) {
            ++s.ticks.back();
            continue;
        }
        s.ticks.push_back(1);
        previous = r.image.pixels;
        if (k == 0)
            continue;
        parts_find(r.image, s.background, label, stack, pixels, parts);
        for (part& c : parts) {
            auto [at, added] = s.looks.try_emplace(std::move(c.key));
            if (added)
                key_bytes += at->first.size() + 64;
            ++at->second.uses;
        }
        if (key_bytes > key_bytes_limit)
            return not_applicable;
    }
    if (s.ticks.size() < 2)
        return not_applicable;
    // A look is stored where its definition and the showings after it cost
    // less than coding its pixels again at every use (its own deflated box
    // stands for its share of the frames' other parts).
    for (auto& [key, use] : s.looks) {
        if (use.uses < 2)
            continue;
        std::vector<uint8_t> definition;
        if (look_put(definition, 0, 0, 0, key, s.palette, 0, true) != 0)
            return -1;
        const size_t data = definition.size() - 24 - 25 - 12 - 13 - 12 - 12;
        use.stored = definition.size() + size_t(use.uses - 1) * use_cost < size_t(use.uses) * data;
    }
    return 0;
}

struct look_show {
    uint16_t id = 0;
    uint32_t x = 0, y = 0;
};

// SHOWs of mode `mode` over the ids in `ids` (ascending, no repeats), a run
// of consecutive ids in one; without `out`, only counted.
size_t shows_put(std::vector<uint8_t>* out, const std::vector<uint16_t>& ids, uint8_t mode)
{
    size_t count = 0;
    for (size_t i = 0; i < ids.size();) {
        size_t j = i + 1;
        while (j < ids.size() && ids[j] == ids[j - 1] + 1)
            ++j;
        if (out != nullptr) {
            uint8_t show[5] = {};
            be_write16(show, ids[i]);
            be_write16(show + 2, ids[j - 1]);
            show[4] = mode;
            chunk_put(*out, type_show, show, sizeof show);
        }
        ++count;
        i = j;
    }
    return count;
}

// The stored looks of a frame shown where its parts stand: the first use of
// each look moved there, then one SHOW for each run of consecutive ids (in
// id order: their opaque pixels never overlap, so the order does not
// matter); a second use of one look moved and shown after.
struct look_place {
    uint32_t x = 0, y = 0;
};

void looks_show(std::vector<uint8_t>& out, const std::vector<look_show>& shows,
                const std::vector<uint16_t>& defined_now, std::vector<look_place>& at)
{
    std::vector<bool> in_frame(size_t(last_look_id) + 1, false);
    for (const uint16_t id : defined_now)
        in_frame[id] = true;
    std::vector<uint16_t> firsts;
    std::vector<look_show> extras;
    for (const look_show& l : shows) {
        if (in_frame[l.id]) {
            extras.push_back(l);
            continue;
        }
        in_frame[l.id] = true;
        firsts.push_back(l.id);
        // Moved first: a look is drawn where it stands at its SHOW.
        const bool moved = at[l.id].x != l.x || at[l.id].y != l.y;
        if (moved) {
            uint8_t move[move_layout::length] = {};
            be_write16(move + move_layout::first_id, l.id);
            be_write16(move + move_layout::last_id, l.id);
            move[move_layout::move_type] = move_layout::type_replace;
            be_write32(move + move_layout::x_location, l.x);
            be_write32(move + move_layout::y_location, l.y);
            chunk_put(out, type_move, move, sizeof move);
            at[l.id] = {l.x, l.y};
        }
    }
    std::sort(firsts.begin(), firsts.end());
    shows_put(&out, firsts, 0);
    for (const look_show& l : extras) {
        move_show_put(out, l.id, at[l.id].x != l.x || at[l.id].y != l.y, l.x, l.y);
        at[l.id] = {l.x, l.y};
    }
}

int file_write(frame_reader& r, run_survey& s, int effort, uint64_t limit, std::vector<uint8_t>& out)
{
    int e = reader_open(r);
    if (e != 0)
        return e;
    out.insert(out.end(), mng_signature.begin(), mng_signature.end());
    std::vector<uint8_t> mhdr = r.mhdr;
    std::fill(mhdr.begin() + mhdr_layout::layer_count, mhdr.end(), 0);
    be_write32(mhdr.data() + mhdr_layout::simplicity, simplicity);
    chunk_put(out, type_mhdr, mhdr);
    chunk_put(out, type_plte, s.palette);
    // Mode 4 before the first frame: taken after a frame, it would leave
    // that frame unshown.
    fram_put(out, 4, s.ticks[0]);
    uint32_t bound = 0;
    for (const uint8_t v : s.background)
        bound = std::max(bound, uint32_t(v) + 1);
    std::vector<uint8_t> idat;
    if (indices_deflate(idat, s.background.data(), r.image.width, r.image.width, r.image.height,
                        depth_for(bound), effort, false) != 0)
        return -1;
    const uint8_t key_defi[defi_layout::length_short] = {0, 1, 0, 1};
    chunk_put(out, type_defi, key_defi, sizeof key_defi);
    ihdr_put(out, r.image.width, r.image.height, depth_for(bound));
    chunk_put(out, type_plte, nullptr, 0);
    chunk_put(out, type_idat, idat);
    chunk_put(out, type_iend, nullptr, 0);
    // Object 1 the background image of every subframe: mandatory, not tiled.
    const uint8_t back[10] = {0, 0, 0, 0, 0, 0, 2, 0, 1, 0};
    chunk_put(out, type_back, back, sizeof back);

    std::vector<uint8_t> previous = s.background;
    std::vector<int32_t> label;
    std::vector<uint32_t> stack, pixels;
    std::vector<part> parts;
    std::vector<uint8_t> residue;
    uint16_t next_id = first_look_id;
    size_t written = 1;
    std::vector<look_show> shows;
    std::vector<uint16_t> defined_now;
    std::vector<look_place> at(size_t(last_look_id) + 1);
    for (uint32_t k = 0;; ++k) {
        e = frame_next(r);
        if (e == 2)
            break;
        if (e != 0)
            return e;
        if (k == 0 || r.image.pixels == previous)
            continue;
        if (written >= s.ticks.size())
            return not_applicable;
        fram_put(out, 0, s.ticks[written++]);
        previous = r.image.pixels;
        parts_find(r.image, s.background, label, stack, pixels, parts);
        const uint32_t w = r.image.width;
        uint32_t x0 = w, y0 = r.image.height, x1 = 0, y1 = 0;
        bool left = false;
        shows.clear();
        defined_now.clear();
        for (const part& c : parts) {
            look_use& use = s.looks[c.key];
            if (use.stored && use.id == 0 && next_id <= last_look_id) {
                use.id = next_id++;
                use.x = c.x;
                use.y = c.y;
                if (look_put(out, use.id, c.x, c.y, c.key, s.palette, effort, false) != 0)
                    return -1;
                at[use.id] = {c.x, c.y};
                defined_now.push_back(use.id);
                continue;
            }
            if (use.stored && use.id != 0) {
                shows.push_back({use.id, c.x, c.y});
                continue;
            }
            left = true;
            x0 = std::min(x0, c.x);
            y0 = std::min(y0, c.y);
            x1 = std::max(x1, c.x + key_width(c.key) - 1);
            y1 = std::max(y1, c.y + key_height(c.key) - 1);
        }
        if (left) {
            // The parts not stored, as one one-time object over their box.
            const uint32_t bw = x1 - x0 + 1, bh = y1 - y0 + 1;
            std::string key(8 + size_t(bw) * bh, char(outside));
            be_write32(reinterpret_cast<uint8_t*>(key.data()), bw);
            be_write32(reinterpret_cast<uint8_t*>(key.data()) + 4, bh);
            for (const part& c : parts) {
                const look_use& use = s.looks[c.key];
                if (use.stored && use.id != 0)
                    continue;
                const uint32_t cw = key_width(c.key), ch = key_height(c.key);
                for (uint32_t y = 0; y < ch; ++y)
                    for (uint32_t x = 0; x < cw; ++x) {
                        const char v = c.key[8 + size_t(y) * cw + x];
                        if (uint8_t(v) != outside)
                            key[8 + size_t(c.y - y0 + y) * bw + (c.x - x0 + x)] = v;
                    }
            }
            if (look_put(out, residue_id, x0, y0, key, s.palette, effort, false) != 0)
                return -1;
        }
        looks_show(out, shows, defined_now, at);
        if (parts.empty())
            move_show_put(out, 1, false, 0, 0);  // an empty subframe would be right too, but is not pinned
        if (out.size() > limit)
            return not_applicable;
    }
    if (written != s.ticks.size())
        return not_applicable;
    chunk_put(out, type_mend, nullptr, 0);
    return out.size() <= limit ? 0 : not_applicable;
}

}  // namespace

int stored_looks_encode(std::FILE* in, int effort, uint64_t limit, std::vector<uint8_t>& out)
{
    out.clear();
    int e = not_applicable;
    try {
        frame_reader r;
        r.in = in;
        run_survey s;
        e = survey_take(r, s);
        if (e == 0)
            e = file_write(r, s, effort, limit, out);
    } catch (const std::bad_alloc&) {
        e = not_applicable;
    }
    if (e != 0)
        std::vector<uint8_t>().swap(out);
    return e;
}
