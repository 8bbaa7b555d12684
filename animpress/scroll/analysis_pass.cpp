#include "animpress/scroll/analysis_pass.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

#include "animpress/decode/decode_ahead.h"
#include "animpress/decode/frame_decode.h"
#include "animpress/scroll/shift_search.h"
#include "common/chunk_stream.h"
#include "common/error_report.h"
#include "common/threads/ordered_window.h"
#include "common/type_codes.h"

namespace {

// False once the view has wandered so far that the canvas holding every frame
// would be 2^31 or more pixels wide or tall.
bool track_view(analysis_state& state, int32_t dx, int32_t dy)
{
    state.sum_x += dx;
    state.sum_y += dy;
    state.min_x = std::min(state.min_x, state.sum_x);
    state.max_x = std::max(state.max_x, state.sum_x);
    state.min_y = std::min(state.min_y, state.sum_y);
    state.max_y = std::max(state.max_y, state.sum_y);
    return state.max_x - state.min_x <= INT32_MAX && state.max_y - state.min_y <= INT32_MAX;
}

}  // namespace

int analyze_frame(const run_options& options, std::FILE* in, scroll_plan& plan, analysis_state& state,
                  const uint8_t* ihdr, uint32_t length)
{
    frame_image& image = state.image;
    const int decoded = state.any != nullptr ? any_frame_read(*state.any, image, in, ihdr, length)
                                             : frame_decode(image, in, ihdr, length);
    if (decoded != 0)
        return -1;

    // The newest frame becomes current, the current one previous; the older
    // previous frame goes.
    state.previous = std::move(state.current);
    state.previous_pixel_size = state.current_pixel_size;
    state.current = std::move(image.pixels);
    state.current_pixel_size = image.pixel_size;
    image.pixels = {};

    int32_t dx = 0;
    int32_t dy = 0;
    // Frames of different pixel sizes (a palette frame after an RGB one) are not
    // compared: read with one frame's row length, the other would be misread or
    // overrun. Such a frame, like the first, gets (0, 0).
    const uint64_t frame_bytes = uint64_t(image.height) * image.row_bytes;
    if (state.previous_pixel_size != 0 && state.previous_pixel_size == state.current_pixel_size &&
        state.previous.size() >= frame_bytes && state.current.size() >= frame_bytes)
        shift_search(options, dx, dy, image.width, image.height, state.previous.data(), state.current.data(),
                     image.pixel_size, image.row_bytes);

    if (!track_view(state, dx, dy)) {
        low_memory();
        return -1;
    }
    if (plan_append(plan, dx, dy) != 0)
        return -1;

    // Palette frames are compared by their index bytes; the palette is not needed.
    image.palette = {};
    image.palette_size = 0;
    return 0;
}

namespace {

void frame_line_print(int frames)
{
    std::printf("frame %d   \r", frames);
    std::fflush(stdout);
}

// A top-level chunk other than IHDR: MHDR sets the geometry, FRAM and MEND
// pass, -a takes its own. 0, or -1 after a message.
int top_chunk_take(const run_options& options, any_input& any, analysis_state& state, uint32_t type,
                   const std::vector<uint8_t>& data)
{
    const uint32_t length = uint32_t(data.size());
    if (type == type_mhdr) {
        std::array<uint8_t, mhdr_layout::length> mhdr{};
        if (options.any && any_mhdr_normalise(any, data.data(), length, mhdr) != 0)
            return -1;
        if (options.any ? mhdr_check(state.image, mhdr.data(), uint32_t(mhdr.size()))
                        : mhdr_check(state.image, data.data(), length))
            return -1;
    } else if (options.any && type != type_fram && type != type_mend) {
        if (any_top_chunk(any, type, data) != 0)
            return -1;
    } else if (type != type_fram && type != type_mend) {
        error_message("Unknow chunk detected");
        return -1;
    }
    return 0;
}

// The pass on one thread: each frame is decoded and searched in its turn.
int frames_analyze(const run_options& options, std::FILE* in, scroll_plan& plan, analysis_state& state,
                   any_input& any, int& frames)
{
    std::vector<uint8_t> data;
    uint32_t type = 0;
    for (;;) {
        if (chunk_read(in, data, type) != 0)
            return -1;
        const uint32_t length = uint32_t(data.size());
        if (type == type_ihdr) {
            if (analyze_frame(options, in, plan, state, data.data(), length) != 0)
                return -1;
            frame_line_print(++frames);
        } else if (top_chunk_take(options, any, state, type, data) != 0) {
            return -1;
        }
        data = {};
        if (type == type_mend)
            return 0;
    }
}

// The pass on several threads: the frames are decoded ahead, and the frame
// pairs searched several at once, each on one thread; the results are taken,
// and their lines printed, in frame order, as the one-thread pass has them.
class searches_ahead {
public:
    searches_ahead(const run_options& options, scroll_plan& plan, analysis_state& state, decode_ahead& source,
                   size_t limit)
        : options_(options), plan_(plan), state_(state), source_(source), limit_(limit)
    {
    }

    // Takes the decoded frame and starts its search. 0, or -1 after a message.
    int frame_take(std::unique_ptr<ahead_frame> frame)
    {
        search* const s = searches_.add();
        if (s == nullptr) {
            source_.frame_give_back(std::move(frame));
            if (all_finish() != 0)
                return -1;
            low_memory();
            return -1;
        }
        const frame_image& image = frame->image;
        const search* const before = searches_.before_back();
        const ahead_frame* const previous = before != nullptr ? before->current.get() : last_.get();
        s->width = image.width;
        s->height = image.height;
        s->current = std::move(frame);
        // As analyze_frame: frames of different pixel sizes are not compared.
        const uint64_t frame_bytes = uint64_t(image.height) * image.row_bytes;
        if (previous != nullptr && previous->image.pixel_size == image.pixel_size &&
            previous->image.pixels.size() >= frame_bytes && image.pixels.size() >= frame_bytes) {
            s->compared = true;
            const run_options& options = options_;
            const uint8_t* const before_pixels = previous->image.pixels.data();
            // A search spreads over the shared worker pool's idle threads
            // when few are under way, so a file of few frames still searches
            // on all of them; with many under way, each keeps to its own
            // thread (handing out shares to threads that find them all
            // taken cost pan_mixed -s 8x8 a tenth of its time on 15).
            const unsigned threads = std::max(1u, options.threads / unsigned(searches_.size()));
            searches_.start([&options, before_pixels, &image, threads](search& t) {
                t.outcome = shift_evaluate(options.scroll_x, options.scroll_y, image.width, image.height,
                                           before_pixels, image.pixels.data(), image.pixel_size, image.row_bytes,
                                           threads);
            });
        }
        return searches_.take_until(limit_, [this](search& t) { return search_take(t); });
    }

    // Takes the results of every search started. 0, or -1 after a message.
    int all_finish()
    {
        return searches_.take_until(0, [this](search& t) { return search_take(t); });
    }

    int frames() const { return frames_; }

private:
    struct search {
        std::unique_ptr<ahead_frame> current;
        bool compared = false;
        uint32_t width = 0;
        uint32_t height = 0;
        shift_outcome outcome;
    };

    int search_take(search& s)
    {
        int32_t dx = 0;
        int32_t dy = 0;
        if (s.compared) {
            dx = s.outcome.rejected ? 0 : s.outcome.best_dx;
            dy = s.outcome.rejected ? 0 : s.outcome.best_dy;
            if (options_.verbose)
                std::fputs(shift_line(s.outcome, s.width * s.height).c_str(), stdout);
        }
        // The frame before is needed no more; this one is, by the next search.
        source_.frame_give_back(std::move(last_));
        last_ = std::move(s.current);
        if (!track_view(state_, dx, dy)) {
            low_memory();
            return -1;
        }
        if (plan_append(plan_, dx, dy) != 0)
            return -1;
        frame_line_print(++frames_);
        return 0;
    }

    const run_options& options_;
    scroll_plan& plan_;
    analysis_state& state_;
    decode_ahead& source_;
    size_t limit_;
    // Declared after last_, so that it ends first: no search outlives the
    // frames it compares.
    std::unique_ptr<ahead_frame> last_;  // the frame of the last search taken
    ordered_window<search> searches_;
    int frames_ = 0;
};

// Frames read and decoded ahead, and frames searched ahead, per thread.
constexpr size_t frames_ahead_per_thread = 1;
constexpr size_t searches_ahead_per_thread = 2;

int frames_analyze_threaded(const run_options& options, std::FILE* in, scroll_plan& plan, analysis_state& state,
                            any_input& any, int& frames, unsigned threads)
{
    const size_t ahead = size_t(threads) * frames_ahead_per_thread;
    // The search compares the frames as decoded: no colour work ahead.
    run_options decoding = options;
    decoding.reduce = false;
    decoding.expand = false;
    decode_ahead source(in, decoding, state.image, state.any, ahead);
    searches_ahead searches(options, plan, state, source, size_t(threads) * searches_ahead_per_thread);
    ahead_chunk chunk;
    int result = 0;
    for (;;) {
        if (source.next(chunk) != 0) {
            result = searches.all_finish() != 0 ? -1 : source.failure_report();
            break;
        }
        if (chunk.type == type_ihdr) {
            ahead_frame* frame = nullptr;
            if (source.frame_wait(frame) != 0) {
                result = searches.all_finish() != 0 ? -1 : source.failure_report();
                break;
            }
            if (searches.frame_take(source.frame_keep()) != 0) {
                result = -1;
                break;
            }
            continue;
        }
        // A FRAM says nothing to the search; whatever another chunk says
        // comes after the frames before it.
        if (chunk.type == type_fram)
            continue;
        if (searches.all_finish() != 0 || top_chunk_take(options, any, state, chunk.type, chunk.data) != 0) {
            result = -1;
            break;
        }
        if (chunk.type == type_mend)
            break;
    }
    frames = searches.frames();
    return result;
}

}  // namespace

int analyze_file(const run_options& options, std::FILE* in, scroll_plan& plan)
{
    any_input any;
    if (options.any && any_input_scan(any, in) != 0)
        return -1;
    if (signature_read(in) != 0)
        return -1;
    analysis_state state;
    if (options.any)
        state.any = &any;
    plan = scroll_plan{};
    int frames = 0;
    const int result = options.threads > 1
                           ? frames_analyze_threaded(options, in, plan, state, any, frames, options.threads)
                           : frames_analyze(options, in, plan, state, any, frames);
    if (result != 0)
        return -1;

    state.previous = {};
    state.current = {};
    plan_extents(plan);
    std::printf("frame %d    \n", frames);
    if (plan.extent_x != 0 || plan.extent_y != 0)
        std::printf("pos %dx%d scroll %dx%d\n", plan.pos_x, plan.pos_y, plan.extent_x, plan.extent_y);
    else
        std::printf("no scroll\n");
    return 0;
}
