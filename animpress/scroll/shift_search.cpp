// The exhaustive search, spread over the cores. All counts of a run of
// displacements are computed first, in any order and on any thread; then one
// pass in scan order picks best and second exactly as the plain scan would, so
// the result does not depend on the number of threads or on their timing.
#include "animpress/scroll/shift_search.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>

#include "animpress/scroll/shift_kernels.h"
#include "common/threads/worker_pool.h"

namespace {

// The two frames of one search and its range, clamped to the frame: beyond
// |dx| = width or |dy| = height nothing overlaps, so those displacements count
// 0 and can never win a strict comparison.
struct search_frames {
    uint32_t width;
    uint32_t height;
    const uint8_t* previous;
    const uint8_t* current;
    uint32_t pixel_size;
    uint32_t row_bytes;
    int64_t range_x;
    int64_t range_y;

    uint64_t column_length() const { return uint64_t(2 * range_y + 1); }
    uint64_t total() const { return uint64_t(2 * range_x + 1) * column_length(); }
    int32_t dx_at(uint64_t index) const { return int32_t(int64_t(index / column_length()) - range_x); }
    int32_t dy_at(uint64_t index) const { return int32_t(int64_t(index % column_length()) - range_y); }
};

search_frames frames_of(int32_t range_x, int32_t range_y, uint32_t width, uint32_t height, const uint8_t* previous,
                        const uint8_t* current, uint32_t pixel_size, uint32_t row_bytes, bool clamp)
{
    int64_t rx = std::max<int64_t>(range_x, 0);
    int64_t ry = std::max<int64_t>(range_y, 0);
    if (clamp) {
        rx = std::min<int64_t>(rx, width);
        ry = std::min<int64_t>(ry, height);
    }
    return {width, height, previous, current, pixel_size, row_bytes, rx, ry};
}

// The second largest of the counts computed so far. The final second can be no
// smaller, so a displacement whose whole overlap is below it can neither become
// best nor second and need not be counted.
class second_bound {
public:
    void add(uint32_t count)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (count > first_) {
            second_ = first_;
            first_ = count;
        } else if (count > second_) {
            second_ = count;
        }
        bound_.store(second_, std::memory_order_relaxed);
    }
    uint32_t get() const { return bound_.load(std::memory_order_relaxed); }

private:
    std::mutex mutex_;
    uint32_t first_ = 0;
    uint32_t second_ = 0;
    std::atomic<uint32_t> bound_{0};
};

// Below this many bytes compared, waking other threads costs more than it saves.
constexpr uint64_t parallel_work_floor = uint64_t(1) << 18;
// Displacements per round, which bounds the memory a huge range needs.
constexpr uint64_t round_length = uint64_t(1) << 14;

uint64_t overlap_pixels(const search_frames& f, int32_t dx, int32_t dy)
{
    overlap_block block;
    if (!overlap_of(dx, dy, f.width, f.height, f.previous, f.current, f.pixel_size, f.row_bytes, block))
        return 0;
    return uint64_t(block.length) * block.rows;
}

constexpr uint64_t no_index = ~uint64_t(0);

// Counts the displacements first .. first + n - 1 of the scan into counts[0 ..
// n - 1], all but the one at scan index `except`. With `bound`, a displacement
// whose overlap is below it is not counted and gets skipped[i] = 1 instead.
void count_round(const search_frames& f, uint64_t first, uint64_t n, uint64_t except, unsigned threads,
                 second_bound* bound, std::vector<std::atomic<uint32_t>>& counts, std::vector<uint8_t>& skipped)
{
    const count_kernels& kernels = kernels_best();
    for (uint64_t i = 0; i < n; ++i) {
        counts[i].store(0, std::memory_order_relaxed);
        skipped[i] = 0;
    }

    uint64_t work = 0;
    for (uint64_t i = 0; i < n && work < parallel_work_floor; ++i)
        work += overlap_pixels(f, f.dx_at(first + i), f.dy_at(first + i)) * f.pixel_size;
    unsigned participants = work < parallel_work_floor ? 1 : threads;

    // Few displacements for many threads: each is cut into bands of rows, whose
    // partial counts are added up. Bands are not skipped, since a skip must
    // leave a displacement wholly uncounted.
    uint64_t bands = 1;
    if (participants > 1 && n < 4 * uint64_t(participants))
        bands = std::min<uint64_t>((4 * uint64_t(participants) + n - 1) / n, std::max<uint32_t>(f.height / 16, 1));
    const uint64_t tasks = n * bands;
    if (participants > tasks)
        participants = unsigned(tasks);

    std::atomic<uint64_t> next{0};
    const std::function<void()> work_share = [&] {
        for (;;) {
            const uint64_t task = next.fetch_add(1, std::memory_order_relaxed);
            if (task >= tasks)
                return;
            const uint64_t i = task / bands;
            const uint64_t band = task % bands;
            if (first + i == except)
                continue;
            overlap_block block;
            if (!overlap_of(f.dx_at(first + i), f.dy_at(first + i), f.width, f.height, f.previous, f.current,
                            f.pixel_size, f.row_bytes, block))
                continue;
            if (bands == 1) {
                if (bound && uint64_t(block.length) * block.rows < bound->get()) {
                    skipped[i] = 1;
                    continue;
                }
                const uint32_t count = count_overlap(kernels, block, f.pixel_size);
                counts[i].store(count, std::memory_order_relaxed);
                if (bound)
                    bound->add(count);
                continue;
            }
            const uint32_t row_begin = uint32_t(uint64_t(block.rows) * band / bands);
            const uint32_t row_end = uint32_t(uint64_t(block.rows) * (band + 1) / bands);
            if (row_begin == row_end)
                continue;
            block.previous += size_t(row_begin) * block.row_step;
            block.current += size_t(row_begin) * block.row_step;
            block.rows = row_end - row_begin;
            counts[i].fetch_add(count_overlap(kernels, block, f.pixel_size), std::memory_order_relaxed);
        }
    };
    worker_pool::shared().run(participants, work_share);
    if (bound && bands > 1)
        for (uint64_t i = 0; i < n; ++i)
            bound->add(counts[i].load(std::memory_order_relaxed));
}

// One step of the scan; both comparisons strict, so the first met keeps its place.
void scan_step(shift_outcome& o, uint32_t count, int32_t dx, int32_t dy)
{
    if (count > o.best) {
        o.second = o.best;
        o.second_dx = o.best_dx;
        o.second_dy = o.best_dy;
        o.best = count;
        o.best_dx = dx;
        o.best_dy = dy;
    } else if (count > o.second) {
        o.second = count;
        o.second_dx = dx;
        o.second_dy = dy;
    }
}

void scan_finish(shift_outcome& o, uint32_t width, uint32_t height)
{
    const uint32_t area = width * height;
    o.rejected = o.best < area / 3;
}

unsigned thread_count(unsigned threads)
{
    return threads == 0 ? default_thread_count() : threads;
}

// Percentages of the -v line: 64-bit, as count * 100 passes 32 bits on frames
// above 42 million pixels; a frame without pixels shows 0.
int percent(uint32_t count, uint32_t area)
{
    return area == 0 ? 0 : int(uint64_t(count) * 100 / area);
}

}  // namespace

namespace {

shift_outcome evaluate_parallel(const search_frames& f, unsigned threads)
{
    const uint64_t total = f.total();
    const uint64_t origin = uint64_t(f.range_x) * f.column_length() + uint64_t(f.range_y);

    const uint64_t capacity = std::min(total, round_length);
    std::vector<std::atomic<uint32_t>> counts(capacity);
    std::vector<uint8_t> skipped(capacity);
    second_bound bound;

    shift_outcome o;
    count_round(f, origin, 1, no_index, threads, nullptr, counts, skipped);
    o.fix = o.best = counts[0].load();
    bound.add(o.fix);

    for (uint64_t first = 0; first < total; first += capacity) {
        const uint64_t n = std::min(capacity, total - first);
        count_round(f, first, n, origin, threads, &bound, counts, skipped);
        for (uint64_t i = 0; i < n; ++i)
            if (first + i != origin && !skipped[i])
                scan_step(o, counts[i].load(std::memory_order_relaxed), f.dx_at(first + i), f.dy_at(first + i));
    }
    return o;
}

// The same scan on the calling thread with nothing allocated, for when the
// memory for the counts cannot be had: the search must not fail.
shift_outcome evaluate_in_place(const search_frames& f)
{
    shift_outcome o;
    o.fix = o.best = shift_match(0, 0, f.width, f.height, f.previous, f.current, f.pixel_size, f.row_bytes);
    for (int64_t dx = -f.range_x; dx <= f.range_x; ++dx)
        for (int64_t dy = -f.range_y; dy <= f.range_y; ++dy)
            if (dx != 0 || dy != 0)
                scan_step(o,
                          shift_match(int32_t(dx), int32_t(dy), f.width, f.height, f.previous, f.current,
                                      f.pixel_size, f.row_bytes),
                          int32_t(dx), int32_t(dy));
    return o;
}

}  // namespace

shift_outcome shift_evaluate(int32_t range_x, int32_t range_y, uint32_t width, uint32_t height,
                             const uint8_t* previous, const uint8_t* current, uint32_t pixel_size,
                             uint32_t row_bytes, unsigned threads)
{
    const search_frames f =
        frames_of(range_x, range_y, width, height, previous, current, pixel_size, row_bytes, true);
    shift_outcome o;
    try {
        o = evaluate_parallel(f, thread_count(threads));
    } catch (const std::bad_alloc&) {
        o = evaluate_in_place(f);
    }
    scan_finish(o, width, height);
    return o;
}

shift_outcome shift_evaluate_reference(int32_t range_x, int32_t range_y, uint32_t width, uint32_t height,
                                       const uint8_t* previous, const uint8_t* current, uint32_t pixel_size,
                                       uint32_t row_bytes)
{
    shift_outcome o;
    o.fix = o.best = shift_match_reference(0, 0, width, height, previous, current, pixel_size, row_bytes);
    for (int64_t dx = -int64_t(range_x); dx <= range_x; ++dx)
        for (int64_t dy = -int64_t(range_y); dy <= range_y; ++dy)
            if (dx != 0 || dy != 0)
                scan_step(o,
                          shift_match_reference(int32_t(dx), int32_t(dy), width, height, previous, current,
                                                pixel_size, row_bytes),
                          int32_t(dx), int32_t(dy));
    scan_finish(o, width, height);
    return o;
}

std::string shift_line(const shift_outcome& o, uint32_t area)
{
    char line[160];
    std::snprintf(line, sizeof line, "%sbest %3d %3d %6d, 2'nd %3d %3d %6d, fix %6d\n", o.rejected ? "disable, " : "",
                  o.best_dx, o.best_dy, percent(o.best, area), o.second_dx, o.second_dy, percent(o.second, area),
                  percent(o.fix, area));
    return line;
}

void shift_search(const run_options& options, int32_t& dx, int32_t& dy, uint32_t width, uint32_t height,
                  const uint8_t* previous, const uint8_t* current, uint32_t pixel_size, uint32_t row_bytes,
                  unsigned threads)
{
    const shift_outcome o = shift_evaluate(options.scroll_x, options.scroll_y, width, height, previous, current,
                                           pixel_size, row_bytes, threads);
    dx = o.rejected ? 0 : o.best_dx;
    dy = o.rejected ? 0 : o.best_dy;
    if (options.verbose)
        std::fputs(shift_line(o, width * height).c_str(), stdout);
}

void shift_search(const run_options& options, int32_t& dx, int32_t& dy, uint32_t width, uint32_t height,
                  const uint8_t* previous, const uint8_t* current, uint32_t pixel_size, uint32_t row_bytes)
{
    shift_search(options, dx, dy, width, height, previous, current, pixel_size, row_bytes, 0);
}

void shift_counts(int32_t range_x, int32_t range_y, uint32_t width, uint32_t height, const uint8_t* previous,
                  const uint8_t* current, uint32_t pixel_size, uint32_t row_bytes, unsigned threads,
                  std::vector<uint32_t>& counts)
{
    const search_frames f =
        frames_of(range_x, range_y, width, height, previous, current, pixel_size, row_bytes, false);
    const uint64_t total = f.total();
    counts.assign(total, 0);
    const uint64_t capacity = std::min(total, round_length);
    std::vector<std::atomic<uint32_t>> round(capacity);
    std::vector<uint8_t> skipped(capacity);
    for (uint64_t first = 0; first < total; first += capacity) {
        const uint64_t n = std::min(capacity, total - first);
        count_round(f, first, n, no_index, thread_count(threads), nullptr, round, skipped);
        for (uint64_t i = 0; i < n; ++i)
            counts[first + i] = round[i].load(std::memory_order_relaxed);
    }
}
