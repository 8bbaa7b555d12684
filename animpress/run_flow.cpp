#include "animpress/run_flow.h"

#include <malloc.h>

#include <cstdio>
#include <memory>

#include "animpress/encode/conversion_pass.h"
#include "animpress/encode/stored_looks.h"
#include "animpress/plan/option_choice.h"
#include "animpress/scroll/analysis_pass.h"
#include "common/atomic_output.h"
#include "common/error_report.h"
#include "common/file_closer.h"
#include "common/threads/worker_pool.h"

int run_analysis(const run_options& options, const std::string& from_file, scroll_plan& plan)
{
    file_ptr in(std::fopen(from_file.c_str(), "rb"));
    if (!in) {
        io_error();
        return -1;
    }
    return analyze_file(options, in.get(), plan);
}

int run_conversion(const run_options& options, const std::string& from_file, const std::string& to_file,
                   const scroll_plan* plan)
{
    file_ptr in(std::fopen(from_file.c_str(), "rb"));
    if (!in) {
        io_error();
        return -1;
    }
    temp_output out(to_file, ".animpress-");
    if (out.create() != 0)
        return -1;
    uint64_t written = 0;
    uint32_t frame_count = 0;
    const int result = convert_file(options, in.get(), out.file(), written, frame_count, plan);
    if (result != 0)
        return -1;
    // Under -z, sprites over a still background may go smaller as stored
    // looks: that whole other file is built and kept only where it is the
    // smaller one, so no output grows and the choice is the same for any -j.
    if (options.smallest && !options.any && !options.expand && !out.streaming() && written > 1) {
        std::vector<uint8_t> looks;
        const int looks_result = stored_looks_encode(in.get(), options.level, written - 1, looks);
        if (looks_result < 0 || (looks_result == 0 && out.content_replace(looks) != 0))
            return -1;
    }
    in.reset();
    return out.commit();
}

int animpress_main(int argc, const char* const* argv)
{
    // Frames are decoded and deflated on many threads at once, each with
    // buffers of about a frame's size. glibc would give that room back to the
    // system after each frame, and every such madvise or munmap stops every
    // core of the run to flush its TLB: the room is kept for the next frame.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    command_line line;
    if (options_parse(argc, argv, line) != 0)
        usage();
    // Every part of the run that spreads work (the shift searches among them)
    // takes its thread count from here.
    thread_count_choose(line.options.threads);
    line.options.threads = default_thread_count();
    options_choose_for(line.options, line.from_file);

    scroll_plan plan;
    if (line.options.scroll && run_analysis(line.options, line.from_file, plan) != 0) {
        std::fprintf(stderr, "Error analyzing %s\n", line.from_file.c_str());
        return 1;
    }
    if (run_conversion(line.options, line.from_file, line.to_file, line.options.scroll ? &plan : nullptr) != 0) {
        std::fprintf(stderr, "Error converting %s in %s\n", line.from_file.c_str(), line.to_file.c_str());
        return 1;
    }
    return 0;
}
