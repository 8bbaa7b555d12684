#include "animpress/encode/colour_convert.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "animpress/encode/delta_frame.h"
#include "animpress/encode/frame_place.h"
#include "common/error_report.h"

namespace {

constexpr uint32_t slot_count = 256;
// The slots for a surveyed frame's colours, and its pixels (survey.numbers)
// turned from the guessed slots into them, against the palette held now
// (the palette chain ahead, or a guess that held, gave them already).
void survey_remap(const encoder_state& state, colour_survey& survey, std::array<uint8_t, 768>& working)
{
    if (survey.against != state.palette)
        survey_slots_give(survey, state.palette);
    working = survey.after;
}

// While a frame is placed: its pixels handed to the encoder as
// state.snapshots.offered, so that comparing it ahead needs no copy. Given
// rows (row_bytes each, no gaps) in a vector of this thread's, it swaps them
// into a snapshot (the vector gets the snapshot's old room, to be filled
// again); given a snapshot made ahead, it offers that. Otherwise, or
// without room, the frame's own pixels are placed and copied as before.
class snapshot_offer {
public:
    snapshot_offer(encoder_state& state, std::vector<uint8_t>* rows, size_t row_bytes, uint32_t height)
        : state_(state), pixels_(rows->data())
    {
        if (!frames_compared_ahead(state) || rows->size() != row_bytes * height)
            return;
        const std::shared_ptr<snapshot_pool> pool = snapshot_pool_of(state.snapshots);
        std::shared_ptr<frame_snapshot> s = pool ? pool->take() : nullptr;
        if (!s)
            return;
        s->pixels.swap(*rows);
        s->row_bytes = row_bytes;
        s->height = height;
        pixels_ = s->pixels.data();
        state.snapshots.offered = std::move(s);
    }
    snapshot_offer(encoder_state& state, std::shared_ptr<const frame_snapshot>&& kept, const uint8_t* pixels)
        : state_(state), pixels_(pixels)
    {
        if (!kept || !frames_compared_ahead(state))
            return;
        pixels_ = kept->pixels.data();
        state.snapshots.offered = std::move(kept);
    }
    ~snapshot_offer() { state_.snapshots.offered.reset(); }
    snapshot_offer(const snapshot_offer&) = delete;
    snapshot_offer& operator=(const snapshot_offer&) = delete;

    const uint8_t* pixels() const { return pixels_; }

private:
    encoder_state& state_;
    const uint8_t* pixels_;
};

int reduced_place(encoder_state& state, std::FILE* out, uint64_t& written, const frame_image& frame,
                  int32_t dx, int32_t dy, colour_survey* survey)
{
    // The first reduction starts from 256 black entries, or from the palette
    // -z chose for the whole run, which every frame then finds as it is.
    if (state.first_frame_pending) {
        state.palette.fill(0);
        if (state.run_palette != nullptr)
            std::copy_n(state.run_palette->begin(), std::min<size_t>(state.run_palette->size(), 768),
                        state.palette.begin());
    }
    std::array<uint8_t, 768> working{};
    std::vector<uint8_t> index_image;
    std::vector<uint8_t>* indices = &index_image;
    int reduced = 0;
    if (survey != nullptr && survey->taken) {
        // Its room is used again by the frame read next into this record.
        indices = &survey->numbers;
        if (survey->fits)
            survey_remap(state, *survey, working);
        else
            reduced = -1;
    } else {
        try {
            reduced = palette_reduce(state, frame.pixels.data(), frame.width, frame.height, frame.row_bytes,
                                     working, index_image);
        } catch (const std::bad_alloc&) {
            low_memory();
            return -1;
        }
    }
    if (reduced == 0) {
        // Compared ahead, the indices are handed over as they are.
        const snapshot_offer offer(state, indices, frame.width, frame.height);
        return frame_place(state, out, written, frame.width, frame.height, 1, offer.pixels(), frame.width,
                           working.data(), uint32_t(working.size()), dx, dy);
    }
    if (state.first_frame_pending)
        return frame_place(state, out, written, frame.width, frame.height, 3, frame.pixels.data(), frame.row_bytes,
                           nullptr, 0, dx, dy);
    error_message("Color reduction failed not at the first frame. Don't use the -r switch.");
    return -1;
}

int expanded_place(encoder_state& state, std::FILE* out, uint64_t& written, const frame_image& frame,
                   int32_t dx, int32_t dy, colour_ahead* ahead)
{
    std::vector<uint8_t> rgb_image;
    std::vector<uint8_t>* rgb = &rgb_image;
    if (ahead != nullptr && ahead->expanded) {
        // Its room is used again by the frame read next into this record.
        rgb = &ahead->rgb;
    } else {
        try {
            palette_expand(frame.pixels.data(), frame.width, frame.height, frame.row_bytes, frame.palette.data(),
                           uint32_t(std::min<size_t>(frame.palette_size, frame.palette.size())), rgb_image);
        } catch (const std::bad_alloc&) {
            low_memory();
            return -1;
        }
    }
    const snapshot_offer offer(state, rgb, size_t(frame.width) * 3, frame.height);
    return frame_place(state, out, written, frame.width, frame.height, 3, offer.pixels(), size_t(frame.width) * 3,
                       nullptr, 0, dx, dy);
}

}  // namespace

int frame_convert(encoder_state& state, const run_options& options, std::FILE* out, uint64_t& written,
                  const frame_image& frame, int32_t dx, int32_t dy, colour_ahead* ahead)
{
    // The frames read ahead are copied for the comparing there too, from
    // the first time it is known that they will be compared ahead.
    std::shared_ptr<const frame_snapshot> kept;
    if (ahead != nullptr) {
        kept = std::move(ahead->kept);
        if (ahead->hint != nullptr && frames_compared_ahead(state) && !ahead->hint->pool())
            ahead->hint->pool_publish(snapshot_pool_of(state.snapshots));
        if (kept && (kept->row_bytes != frame.row_bytes || kept->height != frame.height))
            kept.reset();
    }
    if (frame.pixel_size == 1) {
        if (options.expand)
            return expanded_place(state, out, written, frame, dx, dy, ahead);
        const snapshot_offer offer(state, std::move(kept), frame.pixels.data());
        return frame_place(state, out, written, frame.width, frame.height, 1, offer.pixels(), frame.row_bytes,
                           frame.palette_size ? frame.palette.data() : nullptr, frame.palette_size, dx, dy);
    }
    if (frame.pixel_size != 3)
        return -1;
    // Once the first frame went on 24-bit, a reduced frame could not be placed
    // on that canvas, so later frames stay 24-bit too.
    const bool canvas_rgb = !state.first_frame_pending && state.pixel_size == 3;
    if (options.reduce && !canvas_rgb) {
        if (reduced_place(state, out, written, frame, dx, dy, ahead != nullptr ? &ahead->survey : nullptr) != 0)
            return -1;
        if (ahead != nullptr && ahead->hint != nullptr && state.pixel_size == 1)
            ahead->hint->publish(state.palette);
        return 0;
    }
    const snapshot_offer offer(state, std::move(kept), frame.pixels.data());
    return frame_place(state, out, written, frame.width, frame.height, 3, offer.pixels(), frame.row_bytes,
                       nullptr, 0, dx, dy);
}

int palette_reduce(const encoder_state& state, const uint8_t* pixels, uint32_t width, uint32_t height,
                   size_t row_bytes, std::array<uint8_t, 768>& working, std::vector<uint8_t>& index_image)
{
    std::vector<uint8_t> indices(size_t(width) * height);
    std::array<uint32_t, slot_count> colours{};
    uint32_t count = 0;
    std::array<uint8_t, slot_count> slot_of{};
    // `working` is written only once the frame's colours fit.
    if (colours_slotted(pixels, width, height, row_bytes, state.palette, colours, count, slot_of, working,
                        indices) != 0)
        return -1;
    index_image.swap(indices);
    return 0;
}
