#include "animpress/encode/deferred_frame.h"

#include <algorithm>
#include <functional>
#include <new>

#include "animpress/encode/rows_compress.h"
#include "common/error_report.h"
#include "common/threads/concurrent_tasks.h"

void deflate_settings_take(encoder_state& settings, const encoder_state& state)
{
    settings.level = state.level;
    settings.smallest = state.smallest;
    settings.sliced = state.sliced;
    settings.plain_zlib = state.plain_zlib;
    settings.pixel_size = state.pixel_size;
    settings.index_depth = state.index_depth;
}

uint64_t split_least_extra(size_t blocks)
{
    // Per further block DHDR, IDAT and IEND chunks, two FRAMs, and at
    // least 8 bytes of zlib stream per block.
    constexpr uint64_t chunk_frame = 12;
    constexpr uint64_t least_stream = 8;
    return uint64_t(blocks - 1) * (3 * chunk_frame + dhdr_layout::length_located) + 2 * chunk_frame + 10 +
           uint64_t(blocks) * least_stream;
}

namespace {

// The smaller of a box's two candidates at zlib level 1, rows unfiltered.
int quick_size(const encoder_state& quick, const std::vector<uint8_t>& difference_rows,
               const std::vector<uint8_t>& replacement_rows, uint32_t w, uint32_t h, size_t& size)
{
    std::vector<uint8_t> out;
    if (packed_deflate(quick, difference_rows, w, h, out) != 0)
        return -1;
    size = out.size();
    if (packed_deflate(quick, replacement_rows, w, h, out) != 0)
        return -1;
    size = std::min(size, out.size());
    return 0;
}

// The split's strong deflating costs as much again as the one box's: it is
// done only when the blocks, deflated quickly, beat the one box deflated
// the same way. Clears frame.split otherwise. 0, or -1 after a message.
int split_pays_at_a_glance(deferred_frame& frame)
{
    encoder_state quick;
    deflate_settings_take(quick, frame.settings);
    quick.smallest = false;
    quick.level = 1;
    size_t one = 0;
    if (quick_size(quick, frame.difference_rows, frame.replacement_rows, frame.box_width, frame.box_height, one) !=
        0)
        return -1;
    uint64_t several = split_least_extra(frame.split.size()) - uint64_t(frame.split.size()) * 8;
    for (const split_block& b : frame.split) {
        size_t size = 0;
        if (quick_size(quick, b.difference_rows, b.replacement_rows, b.width, b.height, size) != 0)
            return -1;
        several += size;
    }
    if (several >= one)
        frame.split.clear();
    return 0;
}

using deflate_tasks = std::vector<std::function<int()>>;

// Runs the tasks `add` lists (at once when `concurrent`) and reports their
// failures in the order listed. 0, or -1 after a message.
int tasks_deflate(bool concurrent, const std::function<void(deflate_tasks&)>& add)
{
    deflate_tasks tasks;
    std::vector<task_outcome> outcomes;
    try {
        add(tasks);
    } catch (const std::bad_alloc&) {
        low_memory();
        return -1;
    }
    tasks_run(tasks, outcomes, concurrent);
    return outcomes_report(outcomes);
}

}  // namespace

void deferred_deflate(deferred_frame& frame)
{
    const error_report_capture keep(frame.failure);
    frame.status = 0;
    if (frame.kind == deferred_frame::form::ready)
        return;
    if (frame.rows_prepare) {
        const int prepared = frame.rows_prepare(frame);
        frame.rows_prepare = nullptr;  // lets go of the copies
        if (prepared != 0) {
            frame.status = -1;
            return;
        }
    }
    // A delta without a change box has nothing to deflate; a key frame always
    // has its stream, even of no rows.
    const bool delta = frame.kind == deferred_frame::form::delta;
    if (delta && frame.difference_rows.empty())
        return;
    // The candidates are independent: under -z, whose searches take long,
    // deflated at once; zlib's quick runs gain nothing from it, as the
    // pipeline deflates several frames at once already, unless the placing
    // thread waits for them.
    const bool concurrent = frame.settings.smallest || frame.at_once;
    if (tasks_deflate(concurrent, [&](deflate_tasks& tasks) {
            if (delta)
                tasks.emplace_back([&] {
                    return packed_deflate(frame.settings, frame.difference_rows, frame.box_width,
                                          frame.box_height, frame.difference);
                });
            tasks.emplace_back([&] {
                return packed_deflate(frame.settings, frame.replacement_rows, frame.box_width, frame.box_height,
                                      frame.replacement);
            });
        }) != 0) {
        frame.status = -1;
        return;
    }
    // Several blocks cost more chunks than one: when the one box's stream
    // is smaller than that alone, the split cannot win and is not deflated.
    if (!frame.split.empty() && std::min(frame.difference.size(), frame.replacement.size()) <=
                                    split_least_extra(frame.split.size()))
        frame.split.clear();
    if (!frame.split.empty() && split_pays_at_a_glance(frame) < 0) {
        frame.status = -1;
        return;
    }
    if (!frame.split.empty()) {
        // Every block's candidates at once, each one's failure in the order
        // the blocks are written.
        if (tasks_deflate(concurrent, [&](deflate_tasks& tasks) {
                for (split_block& b : frame.split) {
                    tasks.emplace_back([&frame, &b] {
                        return packed_deflate(frame.settings, b.difference_rows, b.width, b.height, b.difference);
                    });
                    tasks.emplace_back([&frame, &b] {
                        return packed_deflate(frame.settings, b.replacement_rows, b.width, b.height,
                                              b.replacement);
                    });
                }
            }) != 0) {
            frame.status = -1;
            return;
        }
        for (split_block& b : frame.split) {
            std::vector<uint8_t>().swap(b.difference_rows);
            std::vector<uint8_t>().swap(b.replacement_rows);
        }
    }
    // The packed rows are not needed any more; their room goes back now.
    std::vector<uint8_t>().swap(frame.difference_rows);
    std::vector<uint8_t>().swap(frame.replacement_rows);
}
