#include "animpress/encode/conversion_pass.h"

#include <cinttypes>
#include <string>
#include <vector>

#include "animpress/decode/any_input.h"
#include "animpress/decode/decode_ahead.h"
#include "animpress/decode/frame_image.h"
#include "animpress/decode/frame_snapshot.h"
#include "animpress/encode/colour_convert.h"
#include "animpress/encode/delta_frame.h"
#include "animpress/encode/frame_pipeline.h"
#include "animpress/encode/frame_place.h"
#include "animpress/encode/frame_write.h"
#include "animpress/encode/plan_ahead.h"
#include "animpress/encode/repeat_merge.h"
#include "common/chunk_stream.h"
#include "common/error_report.h"
#include "common/type_codes.h"

namespace {

// Average output bytes per frame so far; 0 before the first frame.
uint64_t average_size(uint64_t written, uint32_t frames)
{
    return frames == 0 ? 0 : written / frames;
}

void progress_print(uint32_t frames, uint64_t written, char end)
{
    std::printf("frame %" PRIu32 ", size %" PRIu64 "    %c", frames, average_size(written, frames), end);
    std::fflush(stdout);
}

// Any other FRAM sets timing that merged frames would have to know; frames
// are written as they come from here on, and this FRAM ends any delay of
// the frame before.
int fram_merging_end(encoder_state& state, std::FILE* out, uint64_t& written)
{
    if (!state.merge.active)
        return 0;
    if (merge_flush(state.merge, out, written, false) != 0)
        return -1;
    state.merge.active = false;
    state.merge.delay_open = false;
    return 0;
}

}  // namespace

int mend_write(encoder_state& state, std::FILE* out, uint64_t& written)
{
    if (merge_flush(state.merge, out, written, true) != 0)
        return -1;
    std::vector<uint8_t>().swap(state.canvas);
    return chunk_write(out, written, type_mend, nullptr, 0);
}

namespace {

// Frames read and decoded ahead of the one being placed, per thread: with
// one, the placing thread still waited for decodes queued behind the frames
// deflating (rec_pong -r on 15 threads: 0.51 s instead of 0.75 s with two).
constexpr size_t frames_ahead_per_thread = 2;

int chunks_convert(const run_options& options, encoder_state& state, std::FILE* in, std::FILE* out,
                   uint64_t& written, uint32_t& frames, const scroll_plan* plan, unsigned threads)
{
    // Under -a the tolerant reader first walks the chunk headers for the canvas.
    any_input any;
    if (options.any && any_input_scan(any, in) != 0)
        return -1;
    if (signature_read(in) != 0)
        return -1;
    written = 0;

    state.level = options.level;
    state.smallest = options.smallest;
    state.merge.active = options.smallest;
    state.index_depth = options.index_depth;
    state.palette_entries = options.palette_entries;
    // The input MHDR's geometry. The frame buffers are kept by the reader from
    // one frame to the next: the decoder reuses their room instead of
    // allocating a frame's worth of memory every time.
    frame_image image;
    // On one thread nothing is read ahead.
    decode_ahead source(in, options, image, options.any ? &any : nullptr,
                        threads > 1 ? size_t(threads) * frames_ahead_per_thread : 0);
    // Everything the output holds hangs off its MHDR, so nothing may be written
    // before it, and a second one would restart the encoder mid-stream.
    bool header_seen = false;
    ahead_chunk chunk;

    for (;;) {
        if (source.next(chunk) != 0)
            return source.failure_report();
        const uint32_t type = chunk.type;
        std::vector<uint8_t>& data = chunk.data;
        const uint32_t length = uint32_t(data.size());

        if (type == type_ihdr) {
            if (plan != nullptr && (frames >= plan->count || frames >= plan->offsets.size())) {
                internal_error(1442);
                return -1;
            }
            // Before any MHDR the frame size is 0 by 0, so the decoder refuses
            // every real image on its size; only an empty one gets through.
            ahead_frame* frame = nullptr;
            if (source.frame_wait(frame) != 0)
                return source.failure_report();
            if (!header_seen) {
                error_message("The MHDR chunk is missing");
                return -1;
            }
            const int32_t dx = plan != nullptr ? plan->offsets[frames].dx : 0;
            const int32_t dy = plan != nullptr ? plan->offsets[frames].dy : 0;
            if (frame_convert(state, options, out, written, frame->image, dx, dy, &frame->colour) != 0)
                return -1;
            ++frames;
            // With a pipeline the frame's line comes when it is written.
            if (state.pipeline == nullptr)
                progress_print(frames, written, '\r');
        } else if (type == type_mhdr) {
            if (header_seen) {
                error_message("Only one MHDR chunk is supported");
                return -1;
            }
            if (options.any) {
                std::array<uint8_t, mhdr_layout::length> mhdr{};
                if (any_mhdr_normalise(any, data.data(), length, mhdr) != 0 ||
                    mhdr_write(state, image, out, written, mhdr.data(), uint32_t(mhdr.size()), plan) != 0 ||
                    any_metadata_write(any, out, written) != 0)
                    return -1;
            } else if (mhdr_write(state, image, out, written, data.data(), length, plan) != 0) {
                return -1;
            }
            header_seen = true;
            // Known from the header on, before any frame is read ahead.
            if (threads > 1 && frames_compared_ahead(state))
                source.snapshot_pool_offer(snapshot_pool_of(state.snapshots));
        } else if (!header_seen) {
            error_message("The MHDR chunk is missing");
            return -1;
        } else if (type == type_fram) {
            // Under -z the output's FRAMs say how long each frame lasts; one
            // that only restates the default timing has nothing to add.
            if (state.merge.active && fram_keeps_default_timing(data.data(), length))
                continue;
            if (state.pipeline != nullptr) {
                // The frames planned ahead go first.
                if (ahead_settle(state) != 0)
                    return -1;
                const bool ends_merging = state.merge.active;
                state.merge.active = false;
                if (state.pipeline->fram_take(data.data(), length, ends_merging) != 0)
                    return -1;
                continue;
            }
            if (fram_merging_end(state, out, written) != 0 || fram_write(out, written, data.data(), length) != 0)
                return -1;
        } else if (type == type_mend) {
            break;
        } else if (options.any) {
            if (any_top_chunk(any, type, data) != 0)
                return -1;
        } else {
            error_message("Unsupported chunck detected");
            return -1;
        }
    }

    return 0;
}

// The conversion with the deflating on `threads` threads: the chunks are read
// and the frames placed here, and every failure is reported only once the
// frames before it are written, as the one-thread run has them.
int chunks_convert_threaded(const run_options& options, encoder_state& state, std::FILE* in, std::FILE* out,
                            uint64_t& written, uint32_t& frames, const scroll_plan* plan, unsigned threads)
{
    // One pool for the decoding ahead and the deflating: the queue takes
    // their tasks in the order of the frames.
    frame_pipeline pipeline(threads, state, out, written,
                            [](uint32_t done, uint64_t size) { progress_print(done, size, '\r'); });
    state.pipeline = &pipeline;
    plan_ahead ahead(threads, out, written);
    state.ahead = &ahead;
    std::string placing_failure;
    int result = 0;
    {
        const error_report_capture keep(placing_failure);
        result = chunks_convert(options, state, in, out, written, frames, plan, threads);
    }
    {
        // The frames still held come before whatever stopped the reading:
        // a failure among them is the one the run meets first.
        std::string held_failure;
        int settled = 0;
        {
            const error_report_capture keep(held_failure);
            settled = ahead_settle(state);
        }
        if (settled != 0 && !held_failure.empty()) {
            placing_failure = held_failure;
            result = -1;
        } else if (settled != 0) {
            result = -1;
        }
    }
    state.ahead = nullptr;
    const int drained = pipeline.drain();
    state.pipeline = nullptr;
    // An earlier frame's failure to write is the one the run meets first.
    if (drained != 0) {
        error_lines_report(pipeline.failure());
        return -1;
    }
    error_lines_report(placing_failure);
    return result;
}

}  // namespace

int convert_file(const run_options& options, std::FILE* in, std::FILE* out, uint64_t& written,
                 uint32_t& frame_count, const scroll_plan* plan)
{
    uint32_t frames = 0;
    encoder_state state;
    state.dictionary.repeats_later = &options.box_repeats_later;
    state.run_palette = options.run_palette.empty() ? nullptr : &options.run_palette;
    const unsigned threads = options.threads;
    const int result = threads > 1 ? chunks_convert_threaded(options, state, in, out, written, frames, plan, threads)
                                   : chunks_convert(options, state, in, out, written, frames, plan, 1);
    if (result != 0)
        return -1;
    if (mend_write(state, out, written) != 0)
        return -1;
    progress_print(frames, written, '\n');
    frame_count = frames;
    return 0;
}
