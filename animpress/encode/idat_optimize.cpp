#include "animpress/encode/idat_optimize.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <new>

#include <libdeflate.h>
#include <zlib.h>
#include <zopfli/zopfli.h>

#include "common/error_report.h"
#include "common/threads/per_thread.h"
#include "common/threads/shared_work.h"
#include "common/threads/worker_pool.h"

// How hard one effort tries. A candidate is one PNG filter type per row; each
// is deflated by libdeflate at `trial_level` and the smallest wins. zopfli then
// recompresses the winner when the image is small enough, and zlib level 9 tries
// filter 0 and the winner on very repetitive or tiny images, the two cases
// where its lazy matcher beats libdeflate's parser (screen recordings with few
// distinct rows, boxes of a few bytes). The smallest stream is kept.
//
//   effort  trial level  candidates                 strong trials    zopfli: iterations, up to
//   0       6            none, per-row min |sum|    1 large, 2 small -
//   1       8            + the four single filters  1 large, 2 small -
//   2       10           + per-row min entropy      1 large, 2 small -
//   3       12           as 2                       1 large, 2 small -
//   4       12           as 2                       1 large, 2 small 1, 2 KiB
//   5       12           as 2                       1 large, 2 small 2, 4 KiB
//   6       12           as 2                       1 large, 2 small 3, 8 KiB
//   7       12           as 2                       1 large, 2 small 5, 16 KiB
//   8       12           as 2                       2 large, all     10, 32 KiB
//   9       12           as 2                       2 large, all     15, 64 KiB
//
// The strong work stays bounded: every candidate is first deflated at a fast
// level, which ranks them nearly as the strong level does, and only the best
// one or two get the strong trial (large: over screen_bytes). A strong
// libdeflate call costs about half a millisecond even on a tiny box, and
// zopfli about 4 ms per iteration there. zopfli's time grows faster than the
// size, and on repetitive images it is far slower (one iteration: 0.1 s for
// 16 KiB and 1 s for 75 KiB of a cellular automaton, 10 s for a 230 KiB
// frame of one) while it gains 0 to 3 % over libdeflate there, so each effort
// caps the size it is used for.
namespace {

struct search_plan {
    int trial_level = 12;
    bool uniform_filters = true;
    bool entropy_rows = true;
    size_t strong_trials = 1;
    int zopfli_iterations = 0;
};

constexpr size_t screen_bytes = size_t(1) << 17;
constexpr int screen_level_large = 4;
constexpr int screen_level_small = 6;  // on small boxes it costs little more than 4
constexpr int zlib_level = 9;
constexpr size_t zlib_tiny_bytes = 4096;
constexpr size_t zlib_ratio = 64;  // zlib runs when libdeflate's stream is under 1/64 of the input

search_plan plan_for(int effort, size_t packed_size)
{
    static constexpr std::array<int, 10> trial_levels{6, 8, 10, 12, 12, 12, 12, 12, 12, 12};
    static constexpr std::array<int, 10> iterations{0, 0, 0, 0, 1, 2, 3, 5, 10, 15};
    static constexpr std::array<size_t, 10> zopfli_caps{0, 0, 0, 0, 2 << 10, 4 << 10, 8 << 10, 16 << 10,
                                                        32 << 10, 64 << 10};
    const size_t e = size_t(std::clamp(effort, 0, 9));
    search_plan plan;
    plan.trial_level = trial_levels[e];
    plan.uniform_filters = e >= 1;
    plan.entropy_rows = e >= 2;
    if (packed_size > screen_bytes)
        plan.strong_trials = e <= 7 ? 1 : 2;
    else
        plan.strong_trials = e <= 7 ? 2 : 16;
    plan.zopfli_iterations = packed_size <= zopfli_caps[e] ? iterations[e] : 0;
    return plan;
}

struct compressor_free {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// Allocating a compressor costs more than deflating a small box, and one run
// deflates thousands of boxes, so each thread makes each level's compressor
// once. Null when memory runs out.
libdeflate_compressor* compressor_at(int level)
{
    using compressors = std::array<std::unique_ptr<libdeflate_compressor, compressor_free>, 13>;
    static per_thread<compressors> cache;
    compressors* const own = cache.get();
    if (own == nullptr)
        return nullptr;
    auto& slot = (*own)[size_t(level)];
    if (!slot)
        slot.reset(libdeflate_alloc_compressor(level));
    return slot.get();
}

// zlib stream of `in` at `level` into out; false when memory runs out.
bool deflate_at(int level, const std::vector<uint8_t>& in, std::vector<uint8_t>& out)
{
    libdeflate_compressor* const c = compressor_at(level);
    if (c == nullptr)
        return false;
    try {
        out.resize(libdeflate_zlib_compress_bound(c, in.size()));
    } catch (const std::exception&) {
        return false;
    }
    const size_t n = libdeflate_zlib_compress(c, in.data(), in.size(), out.data(), out.size());
    if (n == 0)
        return false;  // cannot happen with the bound's room
    out.resize(n);
    return true;
}

// zlib's own stream of `in` at `level`, as compress2 makes it; false when
// memory runs out.
bool zlib_deflate(int level, const std::vector<uint8_t>& in, std::vector<uint8_t>& out)
{
    if (in.size() > std::numeric_limits<uLong>::max())
        return false;
    uLongf length = compressBound(uLong(in.size()));
    try {
        out.resize(size_t(length));
    } catch (const std::exception&) {
        return false;
    }
    if (compress2(out.data(), &length, in.data(), uLong(in.size()), level) != Z_OK)
        return false;
    out.resize(size_t(length));
    return true;
}

struct malloc_free {
    void operator()(unsigned char* p) const { std::free(p); }
};

// zopfli does not check its allocations: one that fails is a null pointer
// written through, and the process ends with a signal instead of its line.
// So the room it will take is asked for first and handed back just before it
// runs; without it the trial fails as any other that runs out. Its match
// cache is 28 bytes a byte of input and its LZ77 stores about as much again;
// the fixed part covers its hash tables (about 1 MiB) and, above all, a new
// 64 MiB malloc heap for this thread, which even its smallest allocation may
// need. Other threads may still take the room in between, so this narrows
// the window rather than closing it.
bool zopfli_room(size_t in_size)
{
    constexpr size_t per_byte = 128;
    constexpr size_t fixed = size_t(128) << 20;
    if (in_size > (std::numeric_limits<size_t>::max() - fixed) / per_byte)
        return false;
    const std::unique_ptr<unsigned char, malloc_free> room(
        static_cast<unsigned char*>(std::malloc(in_size * per_byte + fixed)));
    return room != nullptr;
}

// zopfli's zlib stream of `in` into out; false when memory runs out.
bool zopfli_deflate(int iterations, const std::vector<uint8_t>& in, std::vector<uint8_t>& out)
{
    if (!zopfli_room(in.size()))
        return false;
    ZopfliOptions options;
    ZopfliInitOptions(&options);
    options.numiterations = iterations;
    unsigned char* data = nullptr;
    size_t size = 0;
    ZopfliCompress(&options, ZOPFLI_FORMAT_ZLIB, in.data(), in.size(), &data, &size);
    const std::unique_ptr<unsigned char, malloc_free> owner(data);
    if (data == nullptr)
        return false;
    try {
        out.assign(data, data + size);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

uint8_t paeth(uint8_t a, uint8_t b, uint8_t c)
{
    const int p = int(a) + int(b) - int(c);
    const int pa = std::abs(p - int(a));
    const int pb = std::abs(p - int(b));
    const int pc = std::abs(p - int(c));
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

// PNG filter `type` of row `cur` (prev: the row above, zeros for the first
// row) into dst, row_len bytes.
void filter_row(uint8_t type, const uint8_t* cur, const uint8_t* prev, size_t row_len, size_t bpp, uint8_t* dst)
{
    if (row_len == 0)
        return;  // rows of no bytes may come with no buffers at all
    const size_t lead = std::min(bpp, row_len);
    switch (type) {
    case 0:
        std::memcpy(dst, cur, row_len);
        break;
    case 1:
        std::memcpy(dst, cur, lead);
        for (size_t i = lead; i < row_len; ++i)
            dst[i] = uint8_t(cur[i] - cur[i - bpp]);
        break;
    case 2:
        for (size_t i = 0; i < row_len; ++i)
            dst[i] = uint8_t(cur[i] - prev[i]);
        break;
    case 3:
        for (size_t i = 0; i < lead; ++i)
            dst[i] = uint8_t(cur[i] - (prev[i] >> 1));
        for (size_t i = lead; i < row_len; ++i)
            dst[i] = uint8_t(cur[i] - ((unsigned(cur[i - bpp]) + prev[i]) >> 1));
        break;
    default:
        for (size_t i = 0; i < lead; ++i)
            dst[i] = uint8_t(cur[i] - prev[i]);
        for (size_t i = lead; i < row_len; ++i)
            dst[i] = uint8_t(cur[i] - paeth(cur[i - bpp], prev[i], prev[i - bpp]));
        break;
    }
}

// The rows of one image as the filters see them.
struct raw_rows {
    const uint8_t* packed;
    size_t row_len;
    uint32_t h;
    size_t bpp;
    const uint8_t* zeros;  // row_len zero bytes: the row above the first

    const uint8_t* row(uint32_t y) const { return packed + size_t(y) * (row_len + 1) + 1; }
    const uint8_t* above(uint32_t y) const { return y == 0 ? zeros : row(y - 1); }
};

// The filtered image for one filter type per row.
void apply_filters(const raw_rows& rows, const std::vector<uint8_t>& types, std::vector<uint8_t>& dst)
{
    uint8_t* p = dst.data();
    for (uint32_t y = 0; y < rows.h; ++y) {
        *p = types[y];
        filter_row(types[y], rows.row(y), rows.above(y), rows.row_len, rows.bpp, p + 1);
        p += rows.row_len + 1;
    }
}

// Sum of the filtered bytes read as signed magnitudes: small when the filter
// predicts well.
uint64_t magnitude_cost(const uint8_t* p, size_t n)
{
    uint64_t sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += p[i] < 128 ? p[i] : 256u - p[i];
    return sum;
}

// Order-0 entropy of the filtered bytes, in bits scaled to an integer so that
// the choice is exact and repeatable.
uint64_t entropy_cost(const uint8_t* p, size_t n)
{
    std::array<uint32_t, 256> counts{};
    for (size_t i = 0; i < n; ++i)
        ++counts[p[i]];
    double bits = 0.0;
    const double total = double(n);
    for (const uint32_t c : counts)
        if (c != 0)
            bits += double(c) * std::log2(total / double(c));
    return uint64_t(std::llround(bits * 256.0));
}

// Per row, the filter type of lowest cost; ties keep the lower type.
template <typename Cost>
std::vector<uint8_t> choose_rows(const raw_rows& rows, std::vector<uint8_t>& scratch, Cost cost)
{
    std::vector<uint8_t> types(rows.h, 0);
    for (uint32_t y = 0; y < rows.h; ++y) {
        uint64_t best = std::numeric_limits<uint64_t>::max();
        for (uint8_t t = 0; t < 5; ++t) {
            filter_row(t, rows.row(y), rows.above(y), rows.row_len, rows.bpp, scratch.data());
            const uint64_t c = cost(scratch.data(), rows.row_len);
            if (c < best) {
                best = c;
                types[y] = t;
            }
        }
    }
    return types;
}

// The filter choices to try, simplest first, without repeats.
std::vector<std::vector<uint8_t>> candidates_for(const raw_rows& rows, const search_plan& plan,
                                                 std::vector<uint8_t>& scratch)
{
    std::vector<std::vector<uint8_t>> list;
    const auto add = [&list](std::vector<uint8_t> types) {
        if (std::find(list.begin(), list.end(), types) == list.end())
            list.push_back(std::move(types));
    };
    add(std::vector<uint8_t>(rows.h, 0));
    if (plan.uniform_filters)
        for (uint8_t t = 1; t < 5; ++t)
            add(std::vector<uint8_t>(rows.h, t));
    add(choose_rows(rows, scratch, magnitude_cost));
    if (plan.entropy_rows)
        add(choose_rows(rows, scratch, entropy_cost));
    return list;
}

bool packed_shape_ok(const std::vector<uint8_t>& packed, size_t row_len, uint32_t h)
{
    if (row_len == std::numeric_limits<size_t>::max())
        return false;
    if (h != 0 && row_len + 1 > std::numeric_limits<size_t>::max() / h)
        return false;
    if (packed.size() != (row_len + 1) * h)
        return false;
    for (uint32_t y = 0; y < h; ++y)
        if (packed[size_t(y) * (row_len + 1)] != 0)
            return false;
    return true;
}

// The stream kept so far and which candidate it came from: a smaller stream
// wins, and of equal ones the simpler candidate (the lower index; 0 is filter
// 0 throughout) or the back end tried first.
struct best_stream {
    std::vector<uint8_t>& bytes;
    size_t index = 0;
    bool found = false;

    bool offer(std::vector<uint8_t>& trial, size_t trial_index)
    {
        if (found && (trial.size() > bytes.size() || (trial.size() == bytes.size() && trial_index >= index)))
            return false;
        bytes.swap(trial);
        index = trial_index;
        found = true;
        return true;
    }
};

// Runs task(i) once for every i below n, spread over the run's threads.
// false when one of them failed (memory ran out).
template <typename Task>
bool tasks_run(size_t n, const Task& task)
{
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    const std::function<void()> work = [&] {
        try {
            for (size_t i = next.fetch_add(1); i < n; i = next.fetch_add(1))
                if (!task(i))
                    failed.store(true);
        } catch (const std::exception&) {
            failed.store(true);
        }
    };
    // Only threads that are idle now: when every thread converts frames of
    // its own, waking others would cost more than the trials.
    worker_pool& pool = worker_pool::shared();
    const size_t threads = default_thread_count() > 1 ? size_t(pool.spare()) + 1 : 1;
    pool.run(unsigned(std::min(threads, n)), work);
    return !failed.load();
}

enum class back_end { libdeflate, zlib, zopfli };

// One compression of one candidate's filtered rows. Each stream depends on
// nothing but its input, so which thread makes it never shows in the output.
struct trial {
    back_end engine = back_end::libdeflate;
    size_t candidate = 0;
    int level = 0;  // libdeflate's level, zlib's level or zopfli's iterations
    std::vector<uint8_t>* out = nullptr;
};

bool trial_run(const raw_rows& rows, const std::vector<std::vector<uint8_t>>& list,
               const std::vector<uint8_t>& packed, const trial& t)
{
    std::vector<uint8_t> filtered;
    const std::vector<uint8_t>* in = &packed;  // candidate 0 (filter 0 throughout) is the packed rows
    if (t.candidate != 0) {
        filtered.resize(packed.size());
        apply_filters(rows, list[t.candidate], filtered);
        in = &filtered;
    }
    switch (t.engine) {
    case back_end::libdeflate:
        return deflate_at(t.level, *in, *t.out);
    case back_end::zlib:
        return zlib_deflate(t.level, *in, *t.out);
    default:
        return zopfli_deflate(t.level, *in, *t.out);
    }
}

bool trials_run(const raw_rows& rows, const std::vector<std::vector<uint8_t>>& list,
                const std::vector<uint8_t>& packed, const std::vector<trial>& trials)
{
    return tasks_run(trials.size(), [&](size_t i) { return trial_run(rows, list, packed, trials[i]); });
}

// The zlib and zopfli streams, per candidate, each made once.
struct late_streams {
    std::vector<std::vector<uint8_t>> zlib;
    std::vector<std::vector<uint8_t>> zopfli;
    std::vector<bool> have_zlib;
    std::vector<bool> have_zopfli;

    explicit late_streams(size_t candidates)
        : zlib(candidates), zopfli(candidates), have_zlib(candidates, false), have_zopfli(candidates, false)
    {
    }
};

void zlib_trial_add(std::vector<trial>& trials, late_streams& late, size_t candidate)
{
    if (late.have_zlib[candidate])
        return;
    late.have_zlib[candidate] = true;
    trials.push_back({back_end::zlib, candidate, zlib_level, &late.zlib[candidate]});
}

void zopfli_trial_add(std::vector<trial>& trials, late_streams& late, size_t candidate, int iterations)
{
    if (late.have_zopfli[candidate])
        return;
    late.have_zopfli[candidate] = true;
    trials.push_back({back_end::zopfli, candidate, iterations, &late.zopfli[candidate]});
}

int search(std::vector<uint8_t>& out, const std::vector<uint8_t>& packed, size_t row_len, uint32_t h,
           uint32_t bpp, int effort)
{
    const search_plan plan = plan_for(effort, packed.size());
    const std::vector<uint8_t> zeros(row_len, 0);
    std::vector<uint8_t> scratch(row_len, 0);
    const raw_rows rows{packed.data(), row_len, h, bpp, zeros.data()};
    const std::vector<std::vector<uint8_t>> list = candidates_for(rows, plan, scratch);

    std::vector<size_t> strong(list.size());
    for (size_t i = 0; i < list.size(); ++i)
        strong[i] = i;
    if (list.size() > plan.strong_trials) {
        const int screen_level = packed.size() > screen_bytes ? screen_level_large : screen_level_small;
        std::vector<std::vector<uint8_t>> screened(list.size());
        std::vector<trial> screen;
        for (size_t i = 0; i < list.size(); ++i)
            screen.push_back({back_end::libdeflate, i, screen_level, &screened[i]});
        if (!trials_run(rows, list, packed, screen))
            return -1;
        std::vector<std::pair<size_t, size_t>> ranked;  // (size, index): ties keep the simpler one
        for (size_t i = 0; i < list.size(); ++i)
            ranked.emplace_back(screened[i].size(), i);
        std::sort(ranked.begin(), ranked.end());
        strong.clear();
        for (size_t k = 0; k < plan.strong_trials; ++k)
            strong.push_back(ranked[k].second);
        std::sort(strong.begin(), strong.end());
    }

    // The strong trials. On several threads the zlib trials go beside them
    // where they are known to follow (tiny images), on filter 0 and on every
    // candidate that can win, so they do not wait for the winner; they cost
    // little there. (Making zopfli's stream of every possible winner ahead
    // of need gained nothing measurable: the slowest strong trial is the
    // longest step, and the extra work slowed runs whose threads are busy.)
    const bool zlib_known = packed.size() <= zlib_tiny_bytes && default_thread_count() > 1;
    std::vector<std::vector<uint8_t>> streams(strong.size());
    late_streams late(list.size());
    std::vector<trial> trials;
    for (size_t k = 0; k < strong.size(); ++k)
        trials.push_back({back_end::libdeflate, strong[k], plan.trial_level, &streams[k]});
    if (zlib_known) {
        zlib_trial_add(trials, late, 0);
        for (const size_t c : strong)
            zlib_trial_add(trials, late, c);
    }
    if (!trials_run(rows, list, packed, trials))
        return -1;

    best_stream best{out};
    for (size_t k = 0; k < strong.size(); ++k)
        best.offer(streams[k], strong[k]);
    // zlib tries filter 0 and the winner; zopfli goes over the winner after that.
    if (packed.size() <= zlib_tiny_bytes || best.bytes.size() < packed.size() / zlib_ratio) {
        const size_t winner = best.index;
        trials.clear();
        zlib_trial_add(trials, late, 0);
        zlib_trial_add(trials, late, winner);
        if (!trials_run(rows, list, packed, trials))
            return -1;
        best.offer(late.zlib[0], 0);
        if (winner != 0)
            best.offer(late.zlib[winner], winner);
    }
    if (plan.zopfli_iterations > 0) {
        const size_t winner = best.index;
        trials.clear();
        zopfli_trial_add(trials, late, winner, plan.zopfli_iterations);
        if (!trials_run(rows, list, packed, trials))
            return -1;
        best.offer(late.zopfli[winner], winner);
    }
    return 0;
}

// The images searched last and their streams, shared by the threads. Where
// -z cannot tell a new box's forms apart by their quick sizes it codes the
// box both as an object of its own and as a delta whose plain pixels are the
// same rows, and a frame that changes nothing on screen repeats the rows of
// the one before: such rows are searched once. A stream depends only on the
// rows and the search's parameters, so taking it from here gives the bytes
// the search would. On several threads the second request for the rows often
// comes while the first is still searching them (then a search of a small
// box with zopfli was made twice, and -z's work nearly doubled from two
// threads on): it waits for that search's stream instead.
class recent_streams {
public:
    // The rows and the search's parameters a stream depends on; `packed` is
    // the asker's rows, compared only while its search is under way.
    struct rows_key {
        const std::vector<uint8_t>* packed = nullptr;
        size_t row_len = 0;
        uint32_t bpp = 0;
        int effort = 0;
        bool operator==(const rows_key& o) const
        {
            return row_len == o.row_len && bpp == o.bpp && effort == o.effort && *packed == *o.packed;
        }
    };
    using search_duty = shared_work<rows_key, std::vector<uint8_t>>::duty;

    // What a request found: the stream (in `out`), or the duty to search the
    // rows and hand the outcome to finish().
    enum class found { stream, search };

    found find(const rows_key& key, std::vector<uint8_t>& out, search_duty& claim)
    {
        std::shared_ptr<const std::vector<uint8_t>> searched;
        if (!searches_.claim(key, claim, searched)) {
            // A search that ran out of memory is made again, which reports the shortage itself.
            return searched && copied(*searched, out) ? found::stream : found::search;
        }
        // The rows may have been searched just before: their stream is kept
        // before their search ends, so it is found here.
        if (!kept_find(key, out))
            return found::search;
        claim.done(&out);
        return found::stream;
    }

    // Ends the search: its stream (null when it failed) goes to those
    // waiting for it, and a copy is kept when it fits the budget.
    void finish(const rows_key& key, search_duty& claim, const std::vector<uint8_t>* stream)
    {
        if (stream != nullptr)
            keep(key, *stream);
        claim.done(stream);
    }

private:
    struct entry {
        std::vector<uint8_t> packed;
        size_t row_len = 0;
        uint32_t bpp = 0;
        int effort = 0;
        std::vector<uint8_t> stream;
    };
    // A new box's two codings come one right after the other: a few suffice.
    static constexpr size_t max_entries = 4;
    static constexpr size_t max_bytes = size_t(2) << 20;

    static bool copied(const std::vector<uint8_t>& from, std::vector<uint8_t>& to)
    {
        try {
            to = from;
        } catch (const std::exception&) {
            return false;
        }
        return true;
    }

    bool kept_find(const rows_key& key, std::vector<uint8_t>& out)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (const entry& e : entries_)
            if (e.row_len == key.row_len && e.bpp == key.bpp && e.effort == key.effort && e.packed == *key.packed)
                return copied(e.stream, out);
        return false;
    }

    // Keeps a copy when it fits the budget; a copy that cannot be had is
    // simply not kept.
    void keep(const rows_key& key, const std::vector<uint8_t>& stream)
    {
        const size_t size = key.packed->size() + stream.size();
        if (size > max_bytes)
            return;
        entry e;
        try {
            e = entry{*key.packed, key.row_len, key.bpp, key.effort, stream};
        } catch (const std::exception&) {
            return;
        }
        const std::lock_guard<std::mutex> lock(mutex_);
        while (!entries_.empty() && (entries_.size() >= max_entries || bytes_ + size > max_bytes)) {
            bytes_ -= entries_.front().packed.size() + entries_.front().stream.size();
            entries_.pop_front();
        }
        try {
            entries_.push_back(std::move(e));
        } catch (const std::exception&) {
            return;
        }
        bytes_ += size;
    }

    std::mutex mutex_;  // for the entries
    std::deque<entry> entries_;
    size_t bytes_ = 0;
    shared_work<rows_key, std::vector<uint8_t>> searches_;  // the searches under way
};

// The cache, made on first use; null when there is no room for it (its deque
// allocates as it is made). A making that failed is made again on the next
// call, so a shortage never leaves the run without its cache for good.
recent_streams* recent()
{
    try {
        static recent_streams streams;
        return &streams;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

int idat_optimize(std::vector<uint8_t>& out, const std::vector<uint8_t>& packed, size_t row_len, uint32_t h,
                  uint32_t bpp, int effort)
{
    if (bpp == 0 || !packed_shape_ok(packed, row_len, h)) {
        internal_error(636);
        return -1;
    }
    recent_streams* const streams = recent();
    if (streams == nullptr) {
        out.clear();
        low_memory();
        return -1;
    }
    const recent_streams::rows_key key{&packed, row_len, bpp, effort};
    recent_streams::search_duty claim;
    if (streams->find(key, out, claim) == recent_streams::found::stream)
        return 0;
    int searched = -1;
    try {
        searched = search(out, packed, row_len, h, bpp, effort);
    } catch (const std::exception&) {
        // an allocation of the search failed; reported below
    }
    streams->finish(key, claim, searched == 0 ? &out : nullptr);
    if (searched == 0)
        return 0;
    out.clear();
    low_memory();
    return -1;
}
