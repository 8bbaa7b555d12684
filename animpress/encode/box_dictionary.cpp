#include "animpress/encode/box_dictionary.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <iterator>
#include <unordered_set>
#include <new>
#include <utility>

#include "animpress/encode/box_palette.h"
#include "animpress/encode/box_split.h"
#include "animpress/encode/colour_forms.h"
#include "animpress/encode/deferred_finish.h"
#include "animpress/encode/delta_frame.h"
#include "animpress/encode/encoder_state.h"
#include "animpress/encode/frame_write.h"
#include "animpress/encode/overlay_rank.h"
#include "animpress/encode/rows_compress.h"
#include "animpress/encode/sliced_deflate.h"
#include "common/byte_compare.h"
#include "common/byte_order.h"
#include "common/chunk_layouts.h"
#include "common/error_report.h"
#include "common/threads/concurrent_tasks.h"
#include "common/type_codes.h"

namespace {

struct box {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t w = 0;  // 0 when nothing differs
    uint32_t h = 0;
};

// Where the frame differs from what is on screen.
box screen_box(const box_dictionary& d, const encoder_state& state, const uint8_t* pixels, size_t row_step)
{
    const uint32_t w = state.width;
    const uint32_t h = state.height;
    const size_t ps = state.pixel_size;
    const size_t line = size_t(w) * ps;
    uint32_t top = 0;
    auto row_same = [&](uint32_t y) {
        return std::memcmp(d.screen.data() + size_t(y) * line, pixels + size_t(y) * row_step, line) == 0;
    };
    while (top < h && row_same(top))
        ++top;
    if (top == h || w == 0)
        return {};
    uint32_t bottom = h;
    while (row_same(bottom - 1))
        --bottom;
    // The outermost differing bytes, each row searched only beyond those
    // found so far.
    size_t first = line;
    size_t last = 0;
    for (uint32_t y = top; y < bottom; ++y) {
        const uint8_t* a = d.screen.data() + size_t(y) * line;
        const uint8_t* b = pixels + size_t(y) * row_step;
        first = first_difference(a, b, first);
        if (last < line)
            last += last_difference(a + last, b + last, line - last);
    }
    const uint32_t left = uint32_t(first / ps);
    const uint32_t right = uint32_t((last + ps - 1) / ps);
    return {left, top, right - left, bottom - top};
}

void screen_take(box_dictionary& d, const encoder_state& state, const uint8_t* pixels, size_t row_step,
                 const box& b)
{
    const size_t ps = state.pixel_size;
    for (uint32_t y = b.y; y < b.y + b.h; ++y)
        std::memcpy(d.screen.data() + (size_t(y) * state.width + b.x) * ps, pixels + size_t(y) * row_step + b.x * ps,
                    b.w * ps);
}

bool box_equal(const stored_box& s, const uint8_t* pixels, size_t row_step, const box& b, size_t ps)
{
    if (s.width != b.w || s.height != b.h)
        return false;
    const size_t line = b.w * ps;
    for (uint32_t y = 0; y < b.h; ++y)
        if (std::memcmp(s.pixels.data() + y * line, pixels + size_t(b.y + y) * row_step + b.x * ps, line) != 0)
            return false;
    return true;
}

// Pixels of the box that stay as they are.
size_t unchanged_pixels(const box_dictionary& d, const encoder_state& state, const uint8_t* pixels,
                        size_t row_step, const box& b)
{
    const size_t ps = state.pixel_size;
    size_t n = 0;
    for (uint32_t y = b.y; y < b.y + b.h; ++y) {
        const uint8_t* p = pixels + size_t(y) * row_step;
        const uint8_t* s = d.screen.data() + size_t(y) * state.width * ps;
        for (uint32_t x = b.x; x < b.x + b.w; ++x)
            n += std::memcmp(p + x * ps, s + x * ps, ps) == 0;
    }
    return n;
}

// An RGB colour that no changed pixel of the box has, for its transparent
// pixels; false when every colour is taken (more than 2^24 changed pixels).
bool free_colour(const box_dictionary& d, const encoder_state& state, const uint8_t* pixels, size_t row_step,
                 const box& b, uint32_t& colour)
{
    std::unordered_set<uint32_t> used;
    for (uint32_t y = b.y; y < b.y + b.h; ++y) {
        const uint8_t* p = pixels + size_t(y) * row_step;
        const uint8_t* s = d.screen.data() + size_t(y) * state.width * 3;
        for (uint32_t x = b.x; x < b.x + b.w; ++x)
            if (std::memcmp(p + x * 3, s + x * 3, 3) != 0)
                used.insert(uint32_t(p[x * 3]) << 16 | uint32_t(p[x * 3 + 1]) << 8 | p[x * 3 + 2]);
    }
    for (colour = 0; colour < (1u << 24); ++colour)
        if (!used.count(colour))
            return true;
    return false;
}

// Below this share of unchanged pixels in the box, transparency has too
// little to take away from the plain pixels to beat a delta: not tried.
constexpr size_t overlay_unchanged_share = 8;

// DEFI (visible, concrete, at the box) IHDR, an empty PLTE (the global
// palette), and the IDAT of the box's indices still to come, then IEND.
int object_prepare(const encoder_state& state, const box_dictionary& d, frame_plan& plan, uint16_t id, const box& b)
{
    plan = frame_plan{};
    plan.key = true;
    be_write16(plan.defi + defi_layout::object_id, id);
    plan.defi[defi_layout::do_not_show] = 0;
    plan.defi[defi_layout::concrete] = 1;
    be_write32(plan.defi + defi_layout::x_location, b.x);
    be_write32(plan.defi + defi_layout::y_location, b.y);
    plan.defi_length = defi_layout::length_located;
    be_write32(plan.ihdr + ihdr_layout::width, b.w);
    be_write32(plan.ihdr + ihdr_layout::height, b.h);
    plan.ihdr[ihdr_layout::bit_depth] = uint8_t(packed_depth(state));
    plan.ihdr[ihdr_layout::colour_type] =
        state.pixel_size == 1 ? ihdr_layout::colour_palette : ihdr_layout::colour_rgb;
    if (state.pixel_size == 1)
        plan.palette_type = type_plte;
    try {
        if (state.pixel_size == 1 && !d.global_palette_written)
            plan.global_palette.assign(state.player_palette.begin(),
                                       state.player_palette.begin() + size_t(state.player_entries) * 3);
    } catch (const std::bad_alloc&) {
        low_memory();
        return -1;
    }
    return 0;
}

// The object as a frame whose IDAT is still to deflate: its rows packed.
int object_rows_prepare(const encoder_state& state, const box_dictionary& d, deferred_frame& frame, uint16_t id,
                        const uint8_t* pixels, size_t row_step, const box& b)
{
    frame = deferred_frame{};
    frame.kind = deferred_frame::form::key;
    deflate_settings_take(frame.settings, state);
    frame.box_width = b.w;
    frame.box_height = b.h;
    if (object_prepare(state, d, frame.plan, id, b) != 0)
        return -1;
    if (!frame.plan.global_palette.empty())
        box_palette_object(d, state, frame.plan, pixels, row_step, b.x, b.y, b.w, b.h);
    return rows_pack(state, frame.replacement_rows, pixels, row_step, b.x, b.y, b.w, b.h);
}

// On an RGB canvas: the scratch object over the box with every pixel that
// stays as it is in a colour its tRNS makes transparent, so those pixels show
// the picture below (libmng draws such an object over it), its rows packed.
// Leaves the frame empty (no key plan) when there is no free colour.
int overlay_prepare(const encoder_state& state, const box_dictionary& d, deferred_frame& frame,
                    const uint8_t* pixels, size_t row_step, const box& b)
{
    uint32_t colour = 0;
    std::vector<uint8_t> rows;
    try {
        frame = deferred_frame{};
        if (unchanged_pixels(d, state, pixels, row_step, b) * overlay_unchanged_share < size_t(b.w) * b.h)
            return 0;
        if (!free_colour(d, state, pixels, row_step, b, colour))
            return 0;
        rows.resize(size_t(b.w) * b.h * 3);
    } catch (const std::bad_alloc&) {
        low_memory();
        return -1;
    }
    const uint8_t key[3] = {uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)};
    for (uint32_t y = 0; y < b.h; ++y) {
        const uint8_t* p = pixels + size_t(b.y + y) * row_step + size_t(b.x) * 3;
        const uint8_t* s = d.screen.data() + (size_t(b.y + y) * state.width + b.x) * 3;
        uint8_t* o = rows.data() + size_t(y) * b.w * 3;
        for (uint32_t x = 0; x < b.w; ++x)
            std::memcpy(o + x * 3, std::memcmp(p + x * 3, s + x * 3, 3) == 0 ? key : p + x * 3, 3);
    }
    if (object_rows_prepare(state, d, frame, box_dictionary::scratch_id, rows.data(), size_t(b.w) * 3,
                            {0, 0, b.w, b.h}) != 0)
        return -1;
    be_write32(frame.plan.defi + defi_layout::x_location, b.x);
    be_write32(frame.plan.defi + defi_layout::y_location, b.y);
    try {
        frame.plan.trns = {0, key[0], 0, key[1], 0, key[2]};
    } catch (const std::bad_alloc&) {
        low_memory();
        return -1;
    }
    return 0;
}

// A delta of the frame against the screen rather than object 1: what going
// on with deltas would take once object 1 shows the picture again. While
// objects are drawn over it, a delta on object 1 redraws their changes too,
// once; set against that, the overlay would win every frame after the first
// that went as one, where deltas from the screen are smaller. The canvas is
// the screen's size when the palette overlays are tried (no scrolling).
int screen_delta_prepare(encoder_state& state, deferred_frame& frame, const uint8_t* pixels, size_t row_step,
                         const uint8_t* palette, uint32_t palette_size)
{
    box_dictionary& d = state.dictionary;
    if (state.canvas.size() != d.screen.size() || state.origin != 0) {
        internal_error(1301);
        return -1;
    }
    std::swap(state.canvas, d.screen);
    const int prepared = delta_frame_prepare_here(state, frame, pixels, row_step, palette, palette_size);
    std::swap(state.canvas, d.screen);
    return prepared;
}

// The scratch object over the box as a palette object (colour_forms), its
// rows packed at the object's depth. Leaves the frame empty (no key plan)
// when the box has no such form.
int palette_overlay_prepare(const encoder_state& state, const box_dictionary& d, deferred_frame& frame,
                            const uint8_t* pixels, size_t row_step, const box& b)
{
    frame = deferred_frame{};
    palette_overlay o;
    const box_over_screen over{pixels, row_step, d.screen.data(), size_t(state.width) * state.pixel_size,
                               b.x, b.y, b.w, b.h};
    if (state.pixel_size == 1) {
        if (unchanged_pixels(d, state, pixels, row_step, b) * overlay_unchanged_share < size_t(b.w) * b.h)
            return 0;
        if (index_overlay_make(over, packed_depth(state), state.player_palette.data(), state.player_entries, o) !=
            0)
            return -1;
    } else if (rgb_overlay_make(over, o) != 0) {
        return -1;
    }
    if (o.rows.empty())
        return 0;
    frame.kind = deferred_frame::form::key;
    deflate_settings_take(frame.settings, state);
    // The rows are indices whatever the canvas: filtered a byte at a time.
    frame.settings.pixel_size = 1;
    frame.settings.index_depth = o.depth;
    frame.settings.plain_zlib = true;
    frame.box_width = b.w;
    frame.box_height = b.h;
    if (object_prepare(state, d, frame.plan, box_dictionary::scratch_id, b) != 0)
        return -1;
    frame.plan.ihdr[ihdr_layout::bit_depth] = uint8_t(o.depth);
    frame.plan.ihdr[ihdr_layout::colour_type] = ihdr_layout::colour_palette;
    frame.plan.palette_type = type_plte;
    // An object with a palette of its own needs no top-level one.
    if (!o.palette.empty())
        frame.plan.global_palette.clear();
    frame.plan.palette = std::move(o.palette);
    frame.plan.trns = std::move(o.trns);
    frame.replacement_rows = std::move(o.rows);
    return 0;
}

// A box seen once, as the scratch object: on an RGB canvas the overlay where
// there is one, else the plain object.
int once_prepare(const encoder_state& state, const box_dictionary& d, deferred_frame& frame, const uint8_t* pixels,
                 size_t row_step, const box& b)
{
    if (state.pixel_size == 3 && overlay_prepare(state, d, frame, pixels, row_step, b) != 0)
        return -1;
    if (frame.plan.key)
        return 0;
    return object_rows_prepare(state, d, frame, box_dictionary::scratch_id, pixels, row_step, b);
}

void show_plan(frame_plan& plan, uint16_t id)
{
    plan = frame_plan{};
    plan.show = true;
    plan.object_id = id;
}

// A delta on object 1, which then shows again as it is: the screen is the
// frame. `prepared`: the delta with its rows packed already; else it is
// prepared here. Either way it is deflated later.
int object1_delta(encoder_state& state, deferred_frame& frame, const uint8_t* pixels, size_t row_step,
                  const uint8_t* palette, uint32_t palette_size, deferred_frame* prepared = nullptr)
{
    box_dictionary& d = state.dictionary;
    if (prepared)
        frame = std::move(*prepared);
    else if (delta_frame_prepare(state, frame, pixels, row_step, palette, palette_size) != 0)
        return -1;
    frame.plan.redraws = !d.object1_shown;
    delta_frame_commit(state, frame.plan, pixels, row_step, palette, palette_size);
    if (d.on)
        screen_take(d, state, pixels, row_step, {0, 0, state.width, state.height});
    d.object1_shown = true;
    d.last_drawn = 1;
    return 0;
}

// A frame whose change box (against the screen) cuts into parts, each
// drawn over the picture as a layer of one picture: a stored box shown again
// (MOVE and SHOW), a part seen in an earlier frame as a new stored object, and
// at most one other part as the scratch object. Where more parts are new the
// frame is left to the other forms: a delta on object 1 for them would redraw
// all of object 1 and so have to come first, coded with the shown parts left
// as object 1 holds them; tried, that form took the recordings a quarter more
// CPU time and saved no byte.
struct parts_choice {
    deferred_frame frame;  // kind key when a part is seen once: the IDAT of its first layer is to deflate
    bool found = false;
    std::vector<std::pair<size_t, change_rect>> shown;  // stored box index, where it goes
    box once;  // the one part that is no stored box, as the scratch object; w 0: none
    // With parts to store: every object layer (the scratch one first, then
    // those to store) as a frame of its own whose IDAT is to deflate, and the
    // layer of frame.plan each one completes (0 the plan itself, k its
    // more_layers[k - 1]); frame is then ready but for those IDATs.
    std::vector<deferred_frame> objects;
    std::vector<size_t> object_layers;
    std::vector<box> stored;  // the parts to store, in the order of their ids from d.next_id
};

// The size and pixels of a part, hashed (FNV-1a).
uint64_t part_hash(const uint8_t* pixels, size_t row_step, const change_rect& p, size_t ps)
{
    uint64_t h = 0xcbf29ce484222325u;
    auto mix = [&h](uint8_t b) {
        h ^= b;
        h *= 0x100000001b3u;
    };
    for (int i = 0; i < 4; ++i) {
        mix(uint8_t(p.width >> (8 * i)));
        mix(uint8_t(p.height >> (8 * i)));
    }
    for (uint32_t y = 0; y < p.height; ++y) {
        const uint8_t* row = pixels + size_t(p.top + y) * row_step + size_t(p.left) * ps;
        for (size_t i = 0; i < size_t(p.width) * ps; ++i)
            mix(row[i]);
    }
    return h;
}

frame_plan& layer_of(frame_plan& plan, size_t k)
{
    return k == 0 ? plan : plan.more_layers[k - 1];
}

int parts_plan(const encoder_state& state, parts_choice& c, const uint8_t* pixels, size_t row_step, const box& b,
               std::vector<uint64_t>& hashes)
{
    const box_dictionary& d = state.dictionary;
    const size_t ps = state.pixel_size;
    auto stored_index = [&](const change_rect& p) {
        for (size_t i = 0; i < d.boxes.size(); ++i)
            if (box_equal(d.boxes[i], pixels, row_step, {p.left, p.top, p.width, p.height}, ps))
                return i;
        return d.boxes.size();
    };
    try {
        const std::vector<change_rect> parts =
            box_split(d.screen.data(), size_t(state.width) * ps, pixels, row_step, ps,
                      size_t(packed_depth(state)) * ps, {b.x, b.y, b.w, b.h}, box_split_min_saving,
                      // A part that is a stored box stays whole.
                      [&](const change_rect& p) { return stored_index(p) != d.boxes.size(); });
        if (parts.size() < 2)
            return 0;
        // Room for the parts to store, as for boxes stored whole.
        size_t boxes = d.boxes.size();
        size_t bytes = d.stored_bytes;
        uint32_t id = d.next_id;
        // Every part is noted, whatever this frame's form.
        for (const change_rect& p : parts)
            hashes.push_back(part_hash(pixels, row_step, p, ps));
        for (size_t n = 0; n < parts.size(); ++n) {
            const change_rect& p = parts[n];
            const uint64_t h = hashes[hashes.size() - parts.size() + n];
            const size_t i = stored_index(p);
            const size_t area = size_t(p.width) * p.height * ps;
            if (i != d.boxes.size()) {
                c.shown.emplace_back(i, p);
            } else if (d.parts_seen.count(h) != 0 && boxes < d.max_boxes && bytes + area <= d.max_stored_bytes &&
                       id <= UINT16_MAX) {
                c.stored.push_back({p.left, p.top, p.width, p.height});
                ++boxes;
                bytes += area;
                ++id;
            } else if (c.once.w == 0) {
                c.once = {p.left, p.top, p.width, p.height};
            } else {
                c.shown.clear();
                c.stored.clear();
                c.once = {};
                return 0;
            }
        }
        if (c.shown.empty() && c.stored.empty())
            return 0;
        std::vector<frame_plan> shows(c.shown.size());
        for (size_t k = 0; k < c.shown.size(); ++k) {
            const stored_box& s = d.boxes[c.shown[k].first];
            const change_rect& p = c.shown[k].second;
            show_plan(shows[k], s.id);
            // The same object may go to two places in one frame: it stands
            // where the SHOW before left it (a SHOW leaves its drawing).
            uint32_t at_x = s.x;
            uint32_t at_y = s.y;
            for (size_t j = 0; j < k; ++j)
                if (c.shown[j].first == c.shown[k].first) {
                    at_x = c.shown[j].second.left;
                    at_y = c.shown[j].second.top;
                }
            if (at_x != p.left || at_y != p.top) {
                shows[k].move_object = true;
                shows[k].object_x = int32_t(p.left);
                shows[k].object_y = int32_t(p.top);
            }
        }
        if (c.stored.empty()) {
            if (c.once.w != 0) {
                // The part seen once goes as the scratch object, drawn over
                // the picture like the SHOWs (not as a delta, which would
                // redraw all of object 1), before them.
                if (once_prepare(state, d, c.frame, pixels, row_step, c.once) != 0)
                    return -1;
                shows.insert(shows.begin(), std::move(c.frame.plan));
            }
            c.frame.plan = std::move(shows[0]);
            c.frame.plan.more_layers.assign(std::make_move_iterator(shows.begin() + 1),
                                            std::make_move_iterator(shows.end()));
            c.found = true;
            return 0;
        }
        // The objects come first, each with its IDAT to deflate, then the SHOWs.
        std::vector<frame_plan> layers;
        if (c.once.w != 0) {
            c.objects.emplace_back();
            if (once_prepare(state, d, c.objects.back(), pixels, row_step, c.once) != 0)
                return -1;
        }
        for (size_t k = 0; k < c.stored.size(); ++k) {
            c.objects.emplace_back();
            if (object_rows_prepare(state, d, c.objects.back(), uint16_t(d.next_id + k), pixels, row_step,
                                    c.stored[k]) != 0)
                return -1;
        }
        bool palette_placed = false;
        for (size_t k = 0; k < c.objects.size(); ++k) {
            // The top-level PLTE goes before the first object that needs it only.
            if (palette_placed)
                c.objects[k].plan.global_palette.clear();
            palette_placed = palette_placed || !c.objects[k].plan.global_palette.empty();
            layers.push_back(c.objects[k].plan);
            c.object_layers.push_back(k);
        }
        layers.insert(layers.end(), std::make_move_iterator(shows.begin()), std::make_move_iterator(shows.end()));
        c.frame = deferred_frame{};
        c.frame.kind = deferred_frame::form::ready;
        c.frame.plan = std::move(layers[0]);
        c.frame.plan.more_layers.assign(std::make_move_iterator(layers.begin() + 1),
                                        std::make_move_iterator(layers.end()));
    } catch (const std::bad_alloc&) {
        low_memory();
        return -1;
    }
    c.found = true;
    return 0;
}

// Notes the parts of this frame as seen.
int parts_note(box_dictionary& d, const std::vector<uint64_t>& hashes)
{
    try {
        for (const uint64_t h : hashes)
            if (d.parts_seen.size() < d.max_parts_seen)
                d.parts_seen.insert(h);
    } catch (const std::bad_alloc&) {
        low_memory();
        return -1;
    }
    return 0;
}

// Brings the models to what the player holds once the parts are shown.
int parts_commit(encoder_state& state, parts_choice& c, const uint8_t* pixels, size_t row_step, const box& b)
{
    box_dictionary& d = state.dictionary;
    const size_t ps = state.pixel_size;
    uint16_t last = 0;
    for (const auto& [i, p] : c.shown) {
        d.boxes[i].x = p.left;
        d.boxes[i].y = p.top;
        last = d.boxes[i].id;
    }
    try {
        for (const box& p : c.stored) {
            stored_box s;
            s.id = d.next_id++;
            s.x = p.x;
            s.y = p.y;
            s.width = p.w;
            s.height = p.h;
            s.pixels.resize(size_t(p.w) * p.h * ps);
            for (uint32_t y = 0; y < p.h; ++y)
                std::memcpy(s.pixels.data() + size_t(y) * p.w * ps, pixels + size_t(p.y + y) * row_step + p.x * ps,
                            p.w * ps);
            d.stored_bytes += s.pixels.size();
            if (c.shown.empty())
                last = s.id;
            d.boxes.push_back(std::move(s));
        }
    } catch (const std::bad_alloc&) {
        low_memory();
        return -1;
    }
    box_palette_commit(d, c.frame.plan);
    screen_take(d, state, pixels, row_step, b);
    d.object1_shown = false;
    d.last_drawn = last;
    return 0;
}

// What a frame's forms cost, their rows deflated by zlib at level 9. Only
// the form chosen goes through the strong engine, which takes up to a
// hundred times longer, and it does so later, while the frames after it are
// placed: the quick sizes rank the forms as the engine's sizes do wherever
// they lie apart (see close_forms_settle for where they do not).
struct form_sizes {
    uint64_t object = 0;
    uint64_t palette_object = 0;  // the palette overlay's (palette_overlay_prepare)
    uint64_t screen_delta = 0;    // a delta's were object 1 the screen (screen_delta_prepare)
    uint64_t delta = 0;
    uint64_t parts = 0;
    uint64_t parts_invested = 0;  // what the parts frame's objects to store take of it
};

// The frame's size with its rows deflated by `quick`: a key form's IDAT, or
// a delta's smaller candidate (on a copy, whose rows the deflating takes);
// `at_once`: a delta's candidates deflate at once.
int quick_size(const encoder_state& quick, const deferred_frame& frame, bool at_once, uint64_t& size)
{
    if (frame.kind == deferred_frame::form::ready) {
        size = frame_plan_size(frame.plan);
        return 0;
    }
    deferred_frame trial;
    try {
        if (frame.kind == deferred_frame::form::key) {
            trial.kind = frame.kind;
            trial.plan = frame.plan;
            trial.box_width = frame.box_width;
            trial.box_height = frame.box_height;
            trial.replacement_rows = frame.replacement_rows;
        } else {
            trial = frame;
        }
    } catch (const std::bad_alloc&) {
        low_memory();
        return -1;
    }
    deflate_settings_take(trial.settings, quick);
    trial.at_once = at_once;
    if (deferred_complete(trial) != 0)
        return -1;
    size = frame_plan_size(trial.plan);
    return 0;
}

// The frame deflated and completed: it is ready, and its true size known.
int form_complete(deferred_frame& frame, uint64_t& size)
{
    if (frame.kind == deferred_frame::form::ready)
        return 0;
    if (deferred_complete(frame) != 0)
        return -1;
    frame.kind = deferred_frame::form::ready;
    size = frame_plan_size(frame.plan);
    return 0;
}

// The parts frame with its objects' IDATs deflated by `settings` (the
// encoder's own, or the quick one's), into `plan`.
int parts_objects_complete(const encoder_state* quick, const parts_choice& c, std::vector<deferred_frame>& objects,
                           frame_plan& plan)
{
    std::vector<std::function<int()>> tasks;
    std::vector<task_outcome> outcomes;
    try {
        for (deferred_frame& o : objects)
            tasks.emplace_back([&o, quick] {
                if (quick)
                    deflate_settings_take(o.settings, *quick);
                return deferred_complete(o);
            });
    } catch (const std::bad_alloc&) {
        low_memory();
        return -1;
    }
    tasks_run(tasks, outcomes);
    if (outcomes_report(outcomes) != 0)
        return -1;
    for (size_t k = 0; k < objects.size(); ++k) {
        frame_plan& layer = layer_of(plan, c.object_layers[k]);
        layer.idat = std::move(objects[k].plan.idat);
        layer.has_idat = objects[k].plan.has_idat;
    }
    return 0;
}

// What of a stored part's object does not count for the later frames that
// show it again: a small part shown again (a MOVE and a SHOW, 39 bytes, in a
// frame of layers, 34 bytes of FRAMs) saves little over a block of its pixels
// (the recordings' balls and paddles). 200 bytes is the least at which no
// recording came out larger than without parts stored (rec_pongd: 2,773
// bytes larger when every object counted).
constexpr uint64_t part_store_least = 200;

// The parts frame's size at the quick settings: its objects deflated on
// copies; `invested`: what the objects to store take of it beyond
// part_store_least each.
int parts_quick_size(const encoder_state& quick, const parts_choice& c, uint64_t& size, uint64_t& invested)
{
    invested = 0;
    if (c.objects.empty())
        return quick_size(quick, c.frame, false, size);
    std::vector<deferred_frame> trial;
    frame_plan plan;
    try {
        for (const deferred_frame& o : c.objects) {
            trial.emplace_back();
            trial.back().kind = o.kind;
            trial.back().plan = o.plan;
            trial.back().box_width = o.box_width;
            trial.back().box_height = o.box_height;
            trial.back().replacement_rows = o.replacement_rows;
        }
        plan = c.frame.plan;
    } catch (const std::bad_alloc&) {
        low_memory();
        return -1;
    }
    if (parts_objects_complete(&quick, c, trial, plan) != 0)
        return -1;
    size = frame_plan_size(plan);
    // The scratch object, when there is one, comes first and is no investment.
    for (size_t k = c.once.w != 0 ? 1 : 0; k < c.objects.size(); ++k) {
        const uint64_t object = frame_plan_size(layer_of(plan, c.object_layers[k]));
        invested += object > part_store_least ? object - part_store_least : 0;
    }
    return 0;
}

// The parts frame deflated by the encoder's engine: it is ready, its true
// size known.
int parts_complete(parts_choice& c, uint64_t& size)
{
    if (c.objects.empty())
        return form_complete(c.frame, size);
    if (parts_objects_complete(nullptr, c, c.objects, c.frame.plan) != 0)
        return -1;
    c.objects.clear();
    size = frame_plan_size(c.frame.plan);
    return 0;
}

int form_sizes_at(const encoder_state& state, const deferred_frame& object, const deferred_frame& palette_object,
                  const deferred_frame* screen_delta, const deferred_frame& delta, const parts_choice& parts,
                  bool sliced, form_sizes& sizes)
{
    encoder_state quick;
    deflate_settings_take(quick, state);
    quick.smallest = false;
    quick.sliced = sliced;
    quick.level = 9;
    // A large box's three deflates go at once; a small one's take less than
    // handing them out would.
    constexpr size_t concurrent_bytes = size_t(1) << 16;
    const bool concurrent = delta.replacement_rows.size() >= concurrent_bytes;
    std::vector<std::function<int()>> tasks;
    std::vector<task_outcome> outcomes;
    try {
        if (object.plan.key)
            tasks.emplace_back([&] { return quick_size(quick, object, false, sizes.object); });
        if (palette_object.plan.key)
            tasks.emplace_back([&] { return quick_size(quick, palette_object, false, sizes.palette_object); });
        if (screen_delta)
            tasks.emplace_back([&] { return quick_size(quick, *screen_delta, concurrent, sizes.screen_delta); });
        tasks.emplace_back([&] { return quick_size(quick, delta, concurrent, sizes.delta); });
        if (parts.found)
            tasks.emplace_back([&] { return parts_quick_size(quick, parts, sizes.parts, sizes.parts_invested); });
    } catch (const std::bad_alloc&) {
        low_memory();
        return -1;
    }
    tasks_run(tasks, outcomes, concurrent);
    return outcomes_report(outcomes);
}

// Sliced streams come out up to about 3 % either way of one stream's size
// (each slice ends a deflate block and starts another), so sliced sizes
// that lie this far apart rank the forms as one stream's sizes do, and
// none of them is a close call.
constexpr uint64_t sliced_apart_percent = 12;
constexpr uint64_t sliced_apart_bytes_per_slice = 256;

bool sliced_sizes_apart(const deferred_frame& object, const parts_choice& parts, const form_sizes& sizes,
                        size_t slices)
{
    std::array<uint64_t, 3> v{};
    size_t n = 0;
    if (object.plan.key)
        v[n++] = sizes.object;
    v[n++] = sizes.delta;
    if (parts.found)
        v[n++] = sizes.parts;
    std::sort(v.begin(), v.begin() + ptrdiff_t(n));
    return n < 2 ||
           v[1] >= v[0] + v[0] * sliced_apart_percent / 100 + sliced_apart_bytes_per_slice * uint64_t(slices);
}

// A box of several slices is sized first with its rows deflated in slices
// at once, which takes a fraction of the time on many threads; only where
// that leaves the forms near each other are they sized as one stream. The
// frames of one scene tend to rank their forms alike: after a box whose
// slices left them near, the next large boxes are sized whole straight away,
// 16 of them, then twice as many each time the slices fail again.
constexpr uint32_t sliced_retry_boxes = 16;
constexpr uint32_t sliced_retry_most = 1024;

int form_sizes_quick(box_dictionary& d, const encoder_state& state, const deferred_frame& object,
                     const deferred_frame& palette_object, const deferred_frame* screen_delta,
                     const deferred_frame& delta, const parts_choice& parts, form_sizes& sizes)
{
    const size_t slices = deflate_slices(delta.replacement_rows.size());
    if (slices >= 2 && d.sized_whole_ahead == 0) {
        if (form_sizes_at(state, object, palette_object, screen_delta, delta, parts, true, sizes) != 0)
            return -1;
        if (sliced_sizes_apart(object, parts, sizes, slices)) {
            d.sliced_retry = 0;
            return 0;
        }
        d.sized_whole_ahead = d.sliced_retry == 0 ? sliced_retry_boxes : d.sliced_retry;
        d.sliced_retry = std::min(2 * d.sized_whole_ahead, sliced_retry_most);
    } else if (slices >= 2) {
        --d.sized_whole_ahead;
    }
    return form_sizes_at(state, object, palette_object, screen_delta, delta, parts, false, sizes);
}

// The quick sizes, or those that the frame's planning ahead found: planned
// again from the same models (plan_ahead), the frame's quick sizes and the
// sliced sizing's counts after them are the same, and sizing them twice took
// testsrc2_rgb_640 a tenth more CPU time on 15 threads.
int form_sizes_noted(box_dictionary& d, const encoder_state& state, const deferred_frame& object,
                     const deferred_frame& palette_object, const deferred_frame* screen_delta,
                     const deferred_frame& delta, const parts_choice& parts, form_sizes& sizes)
{
    static_assert(sizeof(form_sizes) == 6 * sizeof(uint64_t), "every size of form_sizes is noted");
    settle_mode& m = d.settling;
    if (m.sizes_given) {
        m.sizes_given = false;
        sizes = {m.sizes[0], m.sizes[1], m.sizes[2], m.sizes[3], m.sizes[4], m.sizes[5]};
        d.sized_whole_ahead = uint32_t(m.sizes[6]);
        d.sliced_retry = uint32_t(m.sizes[7]);
        return 0;
    }
    if (form_sizes_quick(d, state, object, palette_object, screen_delta, delta, parts, sizes) != 0)
        return -1;
    if (m.behind) {
        m.sizes = {sizes.object, sizes.palette_object, sizes.screen_delta, sizes.delta,
                   sizes.parts,  sizes.parts_invested, d.sized_whole_ahead, d.sliced_retry};
        m.sizes_noted = true;
    }
    return 0;
}

// Forms whose quick sizes lie this close to the smallest one's may come out
// the other way round from the engine (on the recordings, by up to 4 %):
// those are deflated by it now, and compared by their true sizes. That is
// one choice in fifteen to one in five on the recordings, and the output is
// byte for byte what comparing the engine's sizes of every form gives.
constexpr uint64_t close_percent = 4;
constexpr uint64_t close_bytes = 2;


int close_forms_settle(box_dictionary& d, deferred_frame& object, deferred_frame& delta, parts_choice& parts,
                       form_sizes& sizes, uint64_t percent = close_percent)
{
    struct form {
        deferred_frame* frame;
        uint64_t* size;
        parts_choice* parts;  // the parts frame, whose objects complete it
        settle_mode::form kind;
    };
    std::vector<form> forms;
    try {
        if (object.plan.key)
            forms.push_back({&object, &sizes.object, nullptr, settle_mode::object});
        forms.push_back({&delta, &sizes.delta, nullptr, settle_mode::delta});
        if (parts.found)
            forms.push_back({&parts.frame, &sizes.parts, &parts, settle_mode::parts});
    } catch (const std::bad_alloc&) {
        low_memory();
        return -1;
    }
    uint64_t least = UINT64_MAX;
    for (const form& f : forms)
        least = std::min(least, *f.size);
    const uint64_t close = least + least * percent / 100 + close_bytes;
    size_t near = 0;
    for (const form& f : forms)
        near += *f.size <= close;
    if (near < 2)
        return 0;
    // Planned ahead: ranked by the engine's sizes as guessed from the last
    // ones, and settled again later (plan_ahead).
    if (d.settling.behind) {
        d.settling.skipped = true;
        for (const form& f : forms)
            if (*f.size <= close)
                *f.size = d.settling.engine_guess(f.kind, *f.size);
        return 0;
    }
    std::array<uint64_t, 3> quick{};
    std::vector<std::function<int()>> tasks;
    std::vector<task_outcome> outcomes;
    try {
        for (size_t k = 0; k < forms.size(); ++k) {
            const form& f = forms[k];
            quick[k] = *f.size;
            if (*f.size <= close)
                tasks.emplace_back(
                    [f] { return f.parts ? parts_complete(*f.parts, *f.size) : form_complete(*f.frame, *f.size); });
        }
    } catch (const std::bad_alloc&) {
        low_memory();
        return -1;
    }
    tasks_run(tasks, outcomes);
    for (size_t k = 0; k < forms.size(); ++k)
        if (quick[k] <= close)
            d.settling.engine_note(forms[k].kind, quick[k], *forms[k].size);
    return outcomes_report(outcomes);
}

// Quick sizes this far apart leave the palette overlay the smaller form
// after the engine too: on a recording of sprites over a background the
// engine took up to 30 % off a delta's zlib size and 7 to 8 % off the
// overlay's. Asking it on every frame made -z five times slower there.
constexpr uint64_t palette_apart_percent = 50;

// The top-level PLTE goes before the first object that takes it, whichever
// form that object has: every later object takes it too, so it is not
// counted against the form that happens to come first.
uint64_t shared_palette_bytes(const frame_plan& plan)
{
    constexpr uint64_t frame = 12;  // length, type and CRC of a chunk
    return plan.global_palette.empty() ? 0 : frame + plan.global_palette.size();
}

// The palette overlay is chosen only where the engine makes it smaller than
// the form chosen without it: zlib's sizes rank it below a form that the
// engine's row filters shrink further (a delta's plain pixels), and a frame
// that goes as an object leaves the next delta to code its change on object
// 1 too. Both are deflated by the engine now, at once, and compared by
// their true sizes; the chosen form on a tie. Where the overlay's zlib size
// is at most palette_apart_percent of the other's, the engine is not asked.
int palette_settle(box_dictionary& d, deferred_frame& palette_object, deferred_frame& chosen, bool chosen_delta,
                   uint64_t palette_quick, uint64_t chosen_quick, bool& as_palette)
{
    uint64_t palette_size = 0;
    uint64_t chosen_size = chosen.kind == deferred_frame::form::ready ? frame_plan_size(chosen.plan) : 0;
    std::vector<std::function<int()>> tasks;
    std::vector<task_outcome> outcomes;
    try {
        tasks.emplace_back([&] { return form_complete(palette_object, palette_size); });
        tasks.emplace_back([&] { return form_complete(chosen, chosen_size); });
    } catch (const std::bad_alloc&) {
        low_memory();
        return -1;
    }
    tasks_run(tasks, outcomes);
    if (outcomes_report(outcomes) != 0)
        return -1;
    const uint64_t palette_engine = palette_size - shared_palette_bytes(palette_object.plan);
    const uint64_t chosen_engine = chosen_size - shared_palette_bytes(chosen.plan);
    as_palette = palette_engine < chosen_engine;
    d.settling.engine_note(settle_mode::palette_object, palette_quick, palette_engine);
    d.settling.engine_note(chosen_delta ? settle_mode::delta : settle_mode::object, chosen_quick, chosen_engine);
    return 0;
}

// While overlays stand over object 1, a delta on it first redraws their
// changes, once (`delta`); from then on deltas take what they take from the
// screen (`screen_delta`). An overlay no smaller than that goes on only while
// what such frames lost in all stays below what the delta pays once to catch
// up, so that no run of them costs more than twice the least it could.
bool overlay_goes_on(box_dictionary& d, uint64_t overlay, uint64_t screen_delta, uint64_t delta)
{
    if (overlay < screen_delta)
        return true;
    const uint64_t catch_up = delta > screen_delta ? delta - screen_delta : 0;
    d.overlay_loss += overlay - screen_delta;
    if (d.overlay_loss < catch_up)
        return true;
    d.overlay_loss = 0;
    return false;
}

// Small boxes whose RGB overlay (transparent pixels) is set against deltas
// from the screen like a palette overlay (overlay_goes_on): without that, a
// pointer crossing text drawn over object 1 went as overlays frame after
// frame, each a few dozen bytes above a delta, and object 1 never caught up
// (gen_desktop: 3 KB). Large boxes keep choosing by the frame's own sizes:
// there a delta on object 1 comes back small by itself when the picture
// returns near what object 1 holds, which catching up early lost
// (testsrc2_rgb_640: 17 KB larger with every box counted). A plain object
// is not counted: its zlib size lies far above what the engine makes of it,
// so its losses were not there to catch up.
constexpr size_t overlay_lag_box_bytes = size_t(1) << 16;

bool overlay_lags(const encoder_state& state, const deferred_frame& object, size_t area)
{
    return state.pixel_size == 3 && object.plan.key && !object.plan.trns.empty() && area < overlay_lag_box_bytes;
}

// Where palette overlays lose box after box (a recording whose boxes have
// few colours but whose deltas code them smaller), sizing them every time
// took a tenth more CPU time for nothing; after a loss the next 1, 2, 4,
// up to overlay_backoff_most boxes go without one, after a win every box
// has one again.
constexpr uint32_t overlay_backoff_most = 32;

void overlay_outcome(box_dictionary& d, bool won)
{
    if (won) {
        d.overlay_backoff = 0;
        return;
    }
    d.overlay_backoff = std::min(std::max(1u, 2 * d.overlay_backoff), overlay_backoff_most);
    d.overlay_skip = d.overlay_backoff;
}

}  // namespace

void dictionary_start(encoder_state& state)
{
    box_dictionary& d = state.dictionary;
    d.frame = 1;
    d.on = false;
    d.scrolls = state.extent_x != 0 || state.extent_y != 0;
    if (!state.merge.active || d.repeats_later == nullptr || d.repeats_later->empty())
        return;
    const size_t line = size_t(state.width) * state.pixel_size;
    try {
        d.screen.assign(line * state.height, 0);
    } catch (const std::bad_alloc&) {
        return;  // the run goes on without it
    }
    for (uint32_t y = 0; y < state.height; ++y)
        std::memcpy(d.screen.data() + y * line, state.canvas.data() + state.origin + size_t(y) * state.stride, line);
    d.on = true;
}

int dictionary_frame_plan(encoder_state& state, deferred_frame& frame, const uint8_t* pixels, size_t row_step,
                          const uint8_t* palette, uint32_t palette_size)
{
    box_dictionary& d = state.dictionary;
    frame = deferred_frame{};
    frame_plan& plan = frame.plan;
    const uint32_t f = d.frame++;
    // A palette change goes as a delta on object 1, which redraws the
    // picture in the new colours; stored boxes stay in use where their
    // colours are as they were (box_palette).
    bool changes = false;
    if (box_palette_frame(d, state, palette, palette_size, changes) != 0)
        return -1;
    if (changes)
        return object1_delta(state, frame, pixels, row_step, palette, palette_size);
    if (!d.on)
        return object1_delta(state, frame, pixels, row_step, palette, palette_size);

    const box b = screen_box(d, state, pixels, row_step);
    if (b.w == 0) {
        if (d.object1_shown)
            return object1_delta(state, frame, pixels, row_step, palette, palette_size);
        show_plan(plan, d.last_drawn);
        plan.same_picture = true;
        return 0;
    }
    const size_t ps = state.pixel_size;
    for (stored_box& s : d.boxes)
        if (box_equal(s, pixels, row_step, b, ps)) {
            show_plan(plan, s.id);
            if (s.x != b.x || s.y != b.y) {
                plan.move_object = true;
                plan.object_x = int32_t(b.x);
                plan.object_y = int32_t(b.y);
                s.x = b.x;
                s.y = b.y;
            }
            screen_take(d, state, pixels, row_step, b);
            d.object1_shown = false;
            d.last_drawn = s.id;
            return 0;
        }

    const size_t area = size_t(b.w) * b.h * ps;
    uint16_t drawn = box_dictionary::scratch_id;  // the object this frame draws, when not one to store
    const bool store = f < d.repeats_later->size() && (*d.repeats_later)[f] && d.boxes.size() < d.max_boxes &&
                       d.stored_bytes + area <= d.max_stored_bytes && d.next_id != 0;
    if (store) {
        // A box kept for later goes as an object whatever its size.
        if (object_rows_prepare(state, d, frame, d.next_id, pixels, row_step, b) != 0)
            return -1;
    } else {
        // On an RGB canvas a one-time box goes as an overlay with transparent
        // pixels; while object 1 shows, a plain object would only repeat the
        // delta's replacement. While objects stand over it, the delta also
        // redraws their changes, so the plain object is offered when there is
        // no overlay (a dialog drawn over it, then a button in it pressed).
        // On a canvas that scrolls the box goes as a delta or in stored parts:
        // drawn over the picture as the scratch object, it would leave object 1
        // behind, and the next scrolled frame (a delta on object 1 after its
        // MOVE) would code its pixels again (a terminal's whole-screen changes
        // so took 3 % more than without stored boxes).
        const bool once_forms = !d.scrolls;
        deferred_frame object;
        if (once_forms && (ps == 1 || !d.object1_shown ? once_prepare(state, d, object, pixels, row_step, b)
                                                       : overlay_prepare(state, d, object, pixels, row_step, b)))
            return -1;
        deferred_frame palette_object;
        if (once_forms && d.overlay_skip != 0)
            --d.overlay_skip;
        else if (once_forms && palette_overlay_prepare(state, d, palette_object, pixels, row_step, b) != 0)
            return -1;
        deferred_frame screen_delta;
        const bool rgb_lagging = overlay_lags(state, object, area) && !d.object1_shown;
        const bool lagging = (palette_object.plan.key && !d.object1_shown) || rgb_lagging;
        if (lagging && screen_delta_prepare(state, screen_delta, pixels, row_step, palette, palette_size) != 0)
            return -1;
        deferred_frame delta;
        if (delta_frame_prepare(state, delta, pixels, row_step, palette, palette_size) != 0)
            return -1;
        parts_choice parts;
        std::vector<uint64_t> hashes;
        if (parts_plan(state, parts, pixels, row_step, b, hashes) != 0 || parts_note(d, hashes) != 0)
            return -1;
        form_sizes sizes;
        const first_overlay first = first_overlay_take(uint32_t(ps), d.object1_shown,
                                                       object.plan.key && !object.plan.trns.empty(), area,
                                                       overlay_lag_box_bytes);
        if (form_sizes_noted(d, state, object, palette_object, lagging ? &screen_delta : nullptr, delta, parts,
                             sizes) != 0)
            return -1;
        if (close_forms_settle(d, object, delta, parts, sizes,
                               first.close_percent(close_percent, sizes.object, sizes.delta)) != 0)
            return -1;
        const uint64_t object_size = object.plan.key ? sizes.object : sizes.delta;
        // A part stored now is shown again later for a SHOW (and a MOVE)
        // instead of a block of its pixels: it came before, so it tends to
        // come again. What its object takes counts for those later frames.
        if (parts.found &&
            sizes.parts - std::min(sizes.parts, sizes.parts_invested) < std::min(sizes.delta, object_size)) {
            // Objects to store are deflated by the engine here, each on a
            // thread of its own (a frame is deflated later as one stream).
            uint64_t size = 0;
            // Planned ahead, the frame is made again later (plan_ahead).
            if (d.settling.behind && !parts.objects.empty())
                d.settling.skipped = true;
            if ((!parts.objects.empty() && !d.settling.behind && parts_complete(parts, size) != 0) ||
                parts_commit(state, parts, pixels, row_step, b) != 0)
                return -1;
            // The overlay lost to the parts too.
            if (palette_object.plan.key)
                overlay_outcome(d, false);
            frame = std::move(parts.frame);
            return 0;
        }
        bool as_delta = !object.plan.key || !first.wins(object_size, sizes.delta);
        // The overlay, where it is smaller, in place of the form chosen so far.
        const uint64_t palette_quick = sizes.palette_object - shared_palette_bytes(palette_object.plan);
        bool as_palette = false;
        if (!lagging)
            d.overlay_loss = 0;
        if (rgb_lagging) {
            // The smaller of the two overlays goes on, or the delta catches up.
            const uint64_t overlay =
                palette_object.plan.key ? std::min(object_size, palette_quick) : object_size;
            as_delta = sizes.delta <= overlay || !overlay_goes_on(d, overlay, sizes.screen_delta, sizes.delta);
        }
        if (palette_object.plan.key && as_delta && lagging && !rgb_lagging) {
            as_palette = overlay_goes_on(d, palette_quick, sizes.screen_delta, sizes.delta);
        } else if (palette_object.plan.key && !(lagging && as_delta)) {
            const uint64_t chosen_quick = as_delta ? sizes.delta : sizes.object - shared_palette_bytes(object.plan);
            if (palette_quick * 100 <= chosen_quick * palette_apart_percent)
                as_palette = true;
            else if (palette_quick < chosen_quick && d.settling.behind) {
                // Guessed from the engine's last sizes, settled later (plan_ahead).
                d.settling.skipped = true;
                as_palette = d.settling.engine_guess(settle_mode::palette_object, palette_quick) <
                             d.settling.engine_guess(as_delta ? settle_mode::delta : settle_mode::object,
                                                     chosen_quick);
            } else if (palette_quick < chosen_quick &&
                     palette_settle(d, palette_object, as_delta ? delta : object, as_delta, palette_quick,
                                    chosen_quick, as_palette) != 0)
                return -1;
        }
        if (palette_object.plan.key)
            overlay_outcome(d, as_palette);
        if (as_palette) {
            bool standing = false;
            const uint32_t frames = uint32_t(d.repeats_later->size());
            if (standing_overlay_offer(d.standing, state, {pixels, row_step, d.screen.data(), b.x, b.y, b.w, b.h},
                                       sizes.palette_object, frames > f + 1 ? frames - f - 1 : 0, palette_object,
                                       standing) != 0)
                return -1;
            if (standing)
                drawn = standing_overlay::id;
            frame = std::move(palette_object);
        }
        else if (as_delta) {
            // Over object 1 as the background image, a frame whose change
            // object 1 need not take (a pointer over text drawn into it) may
            // go as a delta on the standing object: object 1 shows again
            // where the pointer leaves, and is not coded again there.
            bool standing = false;
            const uint32_t frames = uint32_t(d.repeats_later->size());
            if (ps == 3 && d.rgb_standing.defined &&
                rgb_standing_overlay_offer(d.rgb_standing, state,
                                           {pixels, row_step, d.screen.data(), b.x, b.y, b.w, b.h}, sizes.delta,
                                           frames > f + 1 ? frames - f - 1 : 0, delta, standing, true) != 0)
                return -1;
            if (!standing)
                return object1_delta(state, frame, pixels, row_step, palette, palette_size, &delta);
            drawn = rgb_standing_overlay::id;
            frame = std::move(delta);
        }
        else
            frame = std::move(object);
        if (ps == 3 && (as_palette || !as_delta)) {
            bool standing = false;
            const uint32_t frames = uint32_t(d.repeats_later->size());
            if (rgb_standing_overlay_offer(d.rgb_standing, state,
                                           {pixels, row_step, d.screen.data(), b.x, b.y, b.w, b.h},
                                           as_palette ? sizes.palette_object : sizes.object,
                                           frames > f + 1 ? frames - f - 1 : 0, frame, standing) != 0)
                return -1;
            if (standing)
                drawn = rgb_standing_overlay::id;
        }
    }
    if (store) {
        stored_box s;
        s.id = d.next_id;
        s.x = b.x;
        s.y = b.y;
        s.width = b.w;
        s.height = b.h;
        try {
            s.pixels.resize(area);
            for (uint32_t y = 0; y < b.h; ++y)
                std::memcpy(s.pixels.data() + size_t(y) * b.w * ps, pixels + size_t(b.y + y) * row_step + b.x * ps,
                            b.w * ps);
            d.boxes.push_back(std::move(s));
        } catch (const std::bad_alloc&) {
            low_memory();
            return -1;
        }
        d.stored_bytes += area;
        ++d.next_id;
    }
    box_palette_commit(d, plan);
    screen_take(d, state, pixels, row_step, b);
    d.object1_shown = false;
    d.last_drawn = store ? uint16_t(d.next_id - 1) : drawn;
    return 0;
}
