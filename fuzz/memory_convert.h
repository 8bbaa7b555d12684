// The whole conversion of bytes held in memory, as the program runs it: the
// scroll analysis first when asked for, then the conversion pass into a
// temporary file. And the same conversion on one thread and on several,
// which must not differ in anything.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "animpress/encode/conversion_pass.h"
#include "animpress/options/run_options.h"
#include "animpress/scroll/analysis_pass.h"
#include "common/error_report.h"
#include "common/threads/worker_pool.h"
#include "fuzz/memory_file.h"

// 0 with the output's bytes, the count the writers kept and the frames, or
// -1 when the program refused the input.
inline int memory_convert(const run_options& options, std::vector<uint8_t>& input, std::vector<uint8_t>& output,
                          uint64_t& written, uint32_t& frames)
{
    file_ptr out(std::tmpfile());
    if (!out)
        std::abort();
    scroll_plan plan;
    if (options.scroll) {
        file_ptr in(fmemopen(input.data(), input.size(), "rb"));
        if (!in)
            std::abort();
        if (analyze_file(options, in.get(), plan) != 0)
            return -1;
    }
    file_ptr in(fmemopen(input.data(), input.size(), "rb"));
    if (!in)
        std::abort();
    written = 0;
    frames = 0;
    if (convert_file(options, in.get(), out.get(), written, frames, options.scroll ? &plan : nullptr) != 0)
        return -1;
    output = file_contents(out.get());
    return 0;
}

// What one conversion gave, its failure line included.
struct memory_outcome {
    int status = 0;
    std::string failure;
    std::vector<uint8_t> output;
    uint64_t written = 0;
    uint32_t frames = 0;
};

// The conversion as `-j threads` runs it (1: the single-thread path), with
// its failure line kept instead of printed.
inline memory_outcome memory_convert_on(run_options options, std::vector<uint8_t>& input, unsigned threads)
{
    options.threads = threads;
    thread_count_choose(threads);
    memory_outcome o;
    {
        const error_report_capture capture(o.failure);
        o.status = memory_convert(options, input, o.output, o.written, o.frames);
    }
    thread_count_choose(0);
    return o;
}

// memory_convert on one thread and, when `threads` is over 1, on that many
// as well: status, failure line, output bytes, byte count and frames must be
// the same (the program promises so for every -j), else it aborts. The
// failure line is printed as the program prints it.
inline int memory_convert_both(const run_options& options, std::vector<uint8_t>& input, unsigned threads,
                               std::vector<uint8_t>& output, uint64_t& written, uint32_t& frames)
{
    memory_outcome one = memory_convert_on(options, input, 1);
    if (threads > 1) {
        const memory_outcome many = memory_convert_on(options, input, threads);
        const char* differs = many.status != one.status       ? "status"
                              : many.failure != one.failure   ? "failure line"
                              : many.output != one.output     ? "output bytes"
                              : many.written != one.written   ? "byte count"
                              : many.frames != one.frames     ? "frame count"
                                                              : nullptr;
        if (differs) {
            std::fprintf(stderr, "memory_convert: -j %u gives another %s than -j 1 (%s / %s)\n", threads, differs,
                         one.failure.c_str(), many.failure.c_str());
            std::abort();
        }
    }
    error_lines_report(one.failure);
    output = std::move(one.output);
    written = one.written;
    frames = one.frames;
    return one.status;
}

// The thread count a fuzz input asks for: top bit of its option byte clear,
// 1 (the one-thread path alone); set, 2 to 4 by the input's length.
inline unsigned fuzz_threads(const uint8_t* data, size_t size)
{
    return data[0] >> 7 ? unsigned(2 + size % 3) : 1u;
}
