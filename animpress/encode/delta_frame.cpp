#include "animpress/encode/delta_frame.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "animpress/encode/box_split.h"
#include "animpress/encode/canvas_model.h"
#include "animpress/encode/frame_write.h"
#include "animpress/encode/rows_compress.h"
#include "common/byte_compare.h"
#include "common/byte_order.h"
#include "common/chunk_layouts.h"
#include "common/chunk_stream.h"
#include "common/error_report.h"
#include "common/type_codes.h"

namespace {

// What a frame is compared with: the canvas window, or a snapshot of it.
struct window_view {
    // The frame's own top left pixel, not the canvas's. The view owns nothing, so the buffer
    // behind it must outlive it.
    const uint8_t* top_left;
    size_t stride;
    const uint8_t* row(uint32_t y) const { return top_left + size_t(y) * stride; }
};

window_view window_of(const encoder_state& state)
{
    return {state.canvas.data() + state.origin, state.stride};
}

const uint8_t* window_row(const encoder_state& state, uint32_t y)
{
    return window_of(state).row(y);
}

// An entry at or past player_entries counts as changed without a compare, so it is sent even when
// the bytes kept there happen to match.
bool entry_changed(const encoder_state& state, const uint8_t* palette, uint32_t entry)
{
    return entry >= state.player_entries ||
           std::memcmp(palette + size_t(entry) * 3, state.player_palette.data() + size_t(entry) * 3, 3) != 0;
}

constexpr size_t chunk_length_max = 0x7FFFFFFF;  // PNG chunk lengths have 31 bits

// Fills the DHDR except for the delta type, which waits for the choice of stream. The box counts
// from the frame's corner, so the frame's position is added: current_x 10 and left 3 give block_x
// 13.
void block_place(const encoder_state& state, uint8_t* dhdr, const change_rect& box)
{
    be_write16(dhdr + dhdr_layout::object_id, 1);
    dhdr[dhdr_layout::image_type] = dhdr_layout::image_png;
    be_write32(dhdr + dhdr_layout::block_width, box.width);
    be_write32(dhdr + dhdr_layout::block_height, box.height);
    be_write32(dhdr + dhdr_layout::block_x, uint32_t(state.current_x) + box.left);
    be_write32(dhdr + dhdr_layout::block_y, uint32_t(state.current_y) + box.top);
}

// The smaller candidate of a block: its delta type and stream.
uint8_t block_choose(std::vector<uint8_t>& difference, std::vector<uint8_t>& replacement, std::vector<uint8_t>& idat)
{
    // On a tie the replacement wins. The chosen stream is moved out, so a block can be chosen only
    // once.
    if (difference.size() < replacement.size()) {
        idat = std::move(difference);
        return dhdr_layout::delta_block_addition;
    }
    // Even a whole-frame replacement goes as a located block: players
    // (libmng among them) refuse the short entire-image form here.
    idat = std::move(replacement);
    return dhdr_layout::delta_block_replacement;
}

// The split blocks as the plan's layers, when they come out smaller than the
// one box in `plan`. 0, or -1 after "Low memory".
int split_choose(deferred_frame& frame)
{
    frame_plan& plan = frame.plan;
    frame_plan several;
    try {
        several = plan;
        // The blocks go before any layers the plan has already (objects
        // shown over object 1 after its delta).
        for (size_t i = 1; i < frame.split.size(); ++i)
            several.more_layers.insert(several.more_layers.begin() + std::ptrdiff_t(i - 1),
                                       std::move(frame.split[i].block));
    } catch (const std::bad_alloc&) {
        low_memory();
        return -1;
    }
    std::memcpy(several.dhdr, frame.split[0].block.dhdr, dhdr_layout::length_located);
    for (size_t i = 0; i < frame.split.size(); ++i) {
        split_block& b = frame.split[i];
        frame_plan& layer = i == 0 ? several : several.more_layers[i - 1];
        layer.dhdr_length = dhdr_layout::length_located;
        layer.dhdr[dhdr_layout::delta_type] = block_choose(b.difference, b.replacement, layer.idat);
        layer.has_idat = true;
    }
    frame.split.clear();
    if (frame_plan_size(several) < frame_plan_size(plan))
        plan = std::move(several);
    return 0;
}

bool row_unchanged_in(const encoder_state& state, window_view window, uint32_t y, const uint8_t* pixels,
                      size_t row_step)
{
    const size_t row_bytes = size_t(state.width) * state.pixel_size;
    // A frame of no columns has no pixel buffer at all: nothing to compare.
    return row_bytes == 0 || std::memcmp(pixels + size_t(y) * row_step, window.row(y), row_bytes) == 0;
}

// The bounding box of the changed pixels. Rows are compared whole first, so an
// unchanged frame costs one pass, and only the changed rows are searched for
// the outermost changed bytes.
change_rect change_box_in(const encoder_state& state, window_view window, const uint8_t* pixels, size_t row_step)
{
    const size_t row_bytes = size_t(state.width) * state.pixel_size;
    uint32_t top = 0;
    while (top < state.height && row_unchanged_in(state, window, top, pixels, row_step))
        ++top;
    // An unchanged frame is told by the zero size. Callers must test that first, as left and top
    // then lie just outside the frame.
    if (top == state.height || row_bytes == 0)
        return {state.width, state.height, 0, 0};
    uint32_t bottom = state.height;
    // Needs no lower bound: row top is known to differ, so the loop stops at bottom == top + 1 at
    // the latest.
    while (row_unchanged_in(state, window, bottom - 1, pixels, row_step))
        --bottom;

    // Byte bounds of the changes so far, last being one past the end. A row is searched only
    // before first and from last on, so bytes already inside the bounds are not compared again.
    size_t first = row_bytes;
    size_t last = 0;
    for (uint32_t y = top; y < bottom; ++y) {
        const uint8_t* frame_row = pixels + size_t(y) * row_step;
        const uint8_t* canvas_row = window.row(y);
        first = first_difference(frame_row, canvas_row, first);
        if (last < row_bytes) {
            // The search starts at last, so its result is an offset from there, and 0 means
            // nothing differs further right.
            const size_t end = last_difference(frame_row + last, canvas_row + last, row_bytes - last);
            if (end != 0)
                last += end;
        }
    }
    // Bytes to pixels, left rounded down and right up, so a partly changed pixel is taken whole.
    // With 3-byte pixels, first 7 and last 11 give left 2 and right 4, a box two pixels wide.
    const uint32_t left = uint32_t(first / state.pixel_size);
    const uint32_t right = uint32_t((last + state.pixel_size - 1) / state.pixel_size);
    return {left, top, right - left, bottom - top};
}

// Each output row is a zero filter byte followed by the box's differences from the window, packed
// to the output depth. x and y count from the window's corner.
int delta_pack_in(const encoder_state& state, window_view window, std::vector<uint8_t>& fil, const uint8_t* base,
                  size_t row_step, uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    if (packed_alloc(state, fil, w, h) != 0)
        return -1;
    const size_t fil_size = fil.size();
    const size_t row_bytes = size_t(w) * state.pixel_size;
    const size_t column = size_t(x) * state.pixel_size;
    const uint32_t depth = packed_depth(state);
    // Below 8 bits a difference is taken modulo 2^depth, as the player adds.
    const uint8_t mask = uint8_t((1u << depth) - 1);
    std::vector<uint8_t> differences;
    // Room for one row of unpacked differences, a byte per pixel; at 8 bits they go straight into
    // the output.
    if (depth < 8) {
        try {
            differences.assign(w, 0);
        } catch (const std::bad_alloc&) {
            low_memory();
            return -1;
        }
    }
    uint8_t* const fil_ptr = fil.data();
    uint8_t* p0 = fil_ptr;
    for (uint32_t i = 0; i < h; ++i) {
        const uint8_t* frame_row = base + (size_t(y) + i) * row_step + column;
        const uint8_t* canvas_row = window.row(y + i) + column;
        *p0++ = 0;
        if (depth < 8) {
            // At depth 4, frame index 2 over canvas index 5 gives -3 & 15 = 13, and the player's 5
            // + 13 = 18 comes back to 2 modulo 16.
            for (uint32_t j = 0; j < w; ++j)
                differences[j] = uint8_t((frame_row[j] - canvas_row[j]) & mask);
            indices_pack(p0, differences.data(), w, depth);
            p0 += packed_row_bytes(state, w);
            continue;
        }
        for (size_t j = 0; j < row_bytes; ++j)
            *p0++ = uint8_t(frame_row[j] - canvas_row[j]);
    }
    // The rows written must fill exactly what packed_alloc reserved; a change to the row layout
    // has to be made on both sides.
    if (p0 != fil_ptr + fil_size)
        packer_assert_failed(950);
    return 0;
}

}  // namespace

bool row_unchanged(const encoder_state& state, uint32_t y, const uint8_t* pixels, size_t row_step)
{
    return row_unchanged_in(state, window_of(state), y, pixels, row_step);
}

// Pixels wider than one byte are compared by their first three bytes only, unlike row_unchanged,
// which looks at whole pixels. x must be below the frame's width.
bool column_unchanged(const encoder_state& state, uint32_t x, const uint8_t* pixels, size_t row_step)
{
    const size_t column = size_t(x) * state.pixel_size;
    const size_t compared = state.pixel_size == 1 ? 1 : 3;
    for (uint32_t y = 0; y < state.height; ++y) {
        if (std::memcmp(pixels + size_t(y) * row_step + column, window_row(state, y) + column, compared) != 0)
            return false;
    }
    return true;
}

change_rect change_box(const encoder_state& state, const uint8_t* pixels, size_t row_step)
{
    return change_box_in(state, window_of(state), pixels, row_step);
}

std::vector<uint8_t> pplt_build(const encoder_state& state, const uint8_t* palette, uint32_t palette_size)
{
    std::vector<uint8_t> data;
    const uint32_t entries = palette_size / 3;
    // Most frames keep the palette the player holds: one comparison of the
    // whole, where an entry at a time cost the placing thread a fifth of its
    // work on rec_pong -r on 15 threads.
    if (entries <= state.player_entries &&
        std::memcmp(palette, state.player_palette.data(), size_t(entries) * 3) == 0)
        return data;
    uint32_t i = 0;
    while (i < entries) {
        if (!entry_changed(state, palette, i)) {
            ++i;
            continue;
        }
        uint32_t k = i;
        while (k < entries && entry_changed(state, palette, k))
            ++k;
        if (data.empty())
            data.push_back(pplt_layout::replacement_rgb);
        data.push_back(uint8_t(i));
        data.push_back(uint8_t(k - 1));
        data.insert(data.end(), palette + size_t(i) * 3, palette + size_t(k) * 3);
        i = k;
    }
    return data;
}

int delta_compress(const encoder_state& state, std::vector<uint8_t>& out, const uint8_t* base, size_t row_step,
                   uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    std::vector<uint8_t> fil;
    if (delta_pack_in(state, window_of(state), fil, base, row_step, x, y, w, h) != 0)
        return -1;
    return packed_deflate(state, fil, w, h, out);
}

namespace {

// The palette chunk a frame needs: a whole PLTE where it is no longer than the
// runs of changed entries. `pplt` holds those runs.
int palette_chunk_take(frame_plan& plan, std::vector<uint8_t>&& pplt, const uint8_t* palette, uint32_t palette_size)
{
    // With a 12-byte palette, all four entries changed make 1 + 2 + 12 = 15 bytes of runs, so the
    // PLTE goes out; two neighbouring ones make 9 and go as a PPLT.
    if (!pplt.empty() && pplt.size() >= palette_size) {
        plan.palette_type = type_plte;
        try {
            plan.palette.assign(palette, palette + palette_size);
        } catch (const std::bad_alloc&) {
            low_memory();
            return -1;
        }
    } else if (!pplt.empty()) {
        plan.palette_type = type_pplt;
        plan.palette = std::move(pplt);
    }
    return 0;
}

// Under -z, while the output's framing is ours (the repeat merging is on):
// the change box cut into blocks, both candidates of each packed, against
// the picture the one box was taken against.
int split_prepare(const encoder_state& state, window_view before, deferred_frame& frame, const uint8_t* pixels,
                  size_t row_step, const change_rect& box)
{
    std::vector<change_rect> boxes;
    try {
        boxes = box_split(before.row(0), before.stride, pixels, row_step, state.pixel_size,
                          size_t(packed_depth(state)) * state.pixel_size, box, box_split_min_saving);
        if (boxes.size() < 2)
            return 0;
        frame.split.resize(boxes.size());
    } catch (const std::bad_alloc&) {
        low_memory();
        return -1;
    }
    for (size_t i = 0; i < boxes.size(); ++i) {
        const change_rect& b = boxes[i];
        split_block& block = frame.split[i];
        block_place(state, block.block.dhdr, b);
        block.width = b.width;
        block.height = b.height;
        if (delta_pack_in(state, before, block.difference_rows, pixels, row_step, b.left, b.top, b.width,
                          b.height) != 0 ||
            rows_pack(state, block.replacement_rows, pixels, row_step, b.left, b.top, b.width, b.height) != 0)
            return -1;
    }
    return 0;
}

// The change box of the frame against the window `before` and both
// candidates' packed rows; `state` holds the geometry. `split`: the box is
// also cut into blocks, against the same window.
int box_rows_take(const encoder_state& state, window_view before, deferred_frame& frame, const uint8_t* pixels,
                  size_t row_step, bool split)
{
    const change_rect box = change_box_in(state, before, pixels, row_step);
    if (box.width != 0 && box.height != 0) {
        if (delta_pack_in(state, before, frame.difference_rows, pixels, row_step, box.left, box.top, box.width,
                          box.height) != 0 ||
            rows_pack(state, frame.replacement_rows, pixels, row_step, box.left, box.top, box.width, box.height) !=
                0)
            return -1;
        frame.box_width = box.width;
        frame.box_height = box.height;
        if (split && split_prepare(state, before, frame, pixels, row_step, box) != 0)
            return -1;
    }
    block_place(state, frame.plan.dhdr, box);
    // Known before the deflating: whether the frame changes any pixel (the
    // repeat merging asks this of the plan).
    frame.plan.has_idat = !frame.difference_rows.empty();
    return 0;
}

// delta_frame_prepare on the deflating thread: the frame and the window it
// lands on are copied, and compared there. The window is the frame before
// when the window did not move, else the canvas's.
int prepare_ahead(encoder_state& state, deferred_frame& frame, const uint8_t* pixels, size_t row_step)
{
    window_snapshots& s = state.snapshots;
    const std::shared_ptr<snapshot_pool> pool = snapshot_pool_of(s);
    if (!pool) {
        low_memory();
        return -1;
    }
    const size_t row_bytes = size_t(state.width) * state.pixel_size;
    std::shared_ptr<const frame_snapshot> before;
    if (s.pending && s.pending_origin == state.origin) {
        before = s.pending;
    } else {
        canvas_settle(state);
        before = pool->copy(window_row(state, 0), state.stride, row_bytes, state.height);
    }
    std::shared_ptr<const frame_snapshot> after;
    const frame_snapshot* offered = s.offered.get();
    if (offered != nullptr && offered->pixels.data() == pixels && offered->row_bytes == row_bytes &&
        row_step == row_bytes && offered->height == state.height && offered->pixels.size() == row_bytes * state.height)
        after = s.offered;
    else
        after = pool->copy(pixels, row_step, row_bytes, state.height);
    if (!before || !after) {
        low_memory();
        return -1;
    }
    encoder_state& settings = frame.settings;
    settings.width = state.width;
    settings.height = state.height;
    settings.current_x = state.current_x;
    settings.current_y = state.current_y;
    try {
        frame.rows_prepare = [before, after](deferred_frame& f) {
            return box_rows_take(f.settings, {before->pixels.data(), before->row_bytes}, f, after->pixels.data(),
                                 after->row_bytes, false);
        };
    } catch (const std::bad_alloc&) {
        low_memory();
        return -1;
    }
    s.prepared = std::move(after);
    return 0;
}

// delta_frame_prepare with the frame compared on this thread or ahead.
int prepare(encoder_state* ahead, const encoder_state& state, deferred_frame& frame, const uint8_t* pixels,
            size_t row_step, const uint8_t* palette, uint32_t palette_size)
{
    frame = deferred_frame{};
    frame.kind = deferred_frame::form::delta;
    deflate_settings_take(frame.settings, state);
    std::vector<uint8_t> pplt;
    try {
        if (palette && palette_size != 0)
            pplt = pplt_build(state, palette, palette_size);
    } catch (const std::bad_alloc&) {
        low_memory();
        return -1;
    }
    // Under -z, while the output's framing is ours (the repeat merging is
    // on), the box is cut into blocks too; such frames are never compared
    // ahead.
    const bool split = state.smallest && state.merge.active;
    const int compared = ahead != nullptr ? prepare_ahead(*ahead, frame, pixels, row_step)
                                          : box_rows_take(state, window_of(state), frame, pixels, row_step, split);
    if (compared != 0)
        return -1;
    return palette_chunk_take(frame.plan, std::move(pplt), palette, palette_size);
}

}  // namespace

bool frames_compared_ahead(const encoder_state& state)
{
    // Not under -z, whose frames are planned with the canvas itself.
    return state.pipeline != nullptr && !state.smallest && !state.merge.active && !state.dictionary.on;
}

// When the frame is compared ahead, its box, DHDR position and has_idat are not known on return;
// they are filled once rows_prepare has run.
int delta_frame_prepare(encoder_state& state, deferred_frame& frame, const uint8_t* pixels, size_t row_step,
                        const uint8_t* palette, uint32_t palette_size)
{
    return prepare(frames_compared_ahead(state) ? &state : nullptr, state, frame, pixels, row_step, palette, palette_size);
}

// Compares on the calling thread, so box and has_idat are known on return. It takes the state as
// const and does not settle a pending frame, so the canvas must already be up to date.
int delta_frame_prepare_here(const encoder_state& state, deferred_frame& frame, const uint8_t* pixels,
                             size_t row_step, const uint8_t* palette, uint32_t palette_size)
{
    return prepare(nullptr, state, frame, pixels, row_step, palette, palette_size);
}

int delta_candidates_choose(deferred_frame& frame)
{
    frame_plan& plan = frame.plan;
    uint8_t* const dhdr = plan.dhdr;
    plan.dhdr_length = dhdr_layout::length_located;
    plan.has_idat = false;
    // Rows that were packed always deflate to some bytes, so an empty stream means there was no
    // change box.
    if (frame.difference.empty()) {
        dhdr[dhdr_layout::delta_type] = dhdr_layout::delta_no_change;
        plan.dhdr_length = dhdr_layout::length_no_block;
        // The short DHDR ends before the block fields, so what block_place wrote there is cleared.
        std::fill(dhdr + dhdr_layout::length_no_block, dhdr + dhdr_layout::length_located, uint8_t(0));
    } else {
        dhdr[dhdr_layout::delta_type] = block_choose(frame.difference, frame.replacement, plan.idat);
        plan.has_idat = true;
        if (!frame.split.empty() && split_choose(frame) != 0)
            return -1;
    }
    // Checked only after the split had its chance, as several blocks may replace one long stream.
    if (plan.has_idat && plan.idat.size() > chunk_length_max) {
        error_message("The frame size is too large");
        return -1;
    }
    for (const frame_plan& b : plan.more_layers)
        if (b.idat.size() > chunk_length_max) {
            error_message("The frame size is too large");
            return -1;
        }
    return 0;
}

void delta_frame_commit(encoder_state& state, const frame_plan& plan, const uint8_t* pixels, size_t row_step,
                        const uint8_t* palette, uint32_t palette_size)
{
    // The modelled palette follows the chunk actually sent: a PPLT is replayed from the plan's own
    // bytes, so the plan must still hold them.
    if (plan.palette_type == type_plte)
        player_palette_take_plte(state, palette, palette_size);
    else if (plan.palette_type == type_pplt)
        player_palette_take_pplt(state, plan.palette);
    window_snapshots& s = state.snapshots;
    if (!s.prepared) {
        canvas_update(state, pixels, row_step, palette, palette_size);
        return;
    }
    // Compared ahead: the frame's copy stands for the window until it moves.
    canvas_palette_update(state, palette, palette_size);
    // The move also empties prepared, so the next frame starts unmarked. An older pending frame
    // can be dropped here: it covered the same window, or prepare_ahead settled it when the window
    // moved.
    s.pending = std::move(s.prepared);
    s.pending_origin = state.origin;
}
