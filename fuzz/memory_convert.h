// The whole conversion of bytes held in memory, as the program runs it: the
// scroll analysis first when asked for, then the conversion pass into a
// temporary file.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "animpress/encode/conversion_pass.h"
#include "animpress/run_options.h"
#include "animpress/scroll/analysis_pass.h"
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
