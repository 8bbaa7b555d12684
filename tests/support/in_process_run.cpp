/*
 * Calls the program's entry as a plain function on two files in a scratch folder, with both
 * standard streams captured around the call, then gathers its status, its text, the target file
 * and whether the folder gained or lost entries.
 */
#include "tests/support/in_process_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>

#include "animpress/run_flow.h"
#include "tests/support/process.h"

namespace mngtest {

in_process_outcome animpress_in_process(const bytes& input, const std::vector<std::string>& options,
                                        const bytes& old_output)
{
    namespace fs = std::filesystem;
    scratch_dir dir;
    const std::string in = dir.file("in.mng"), out = dir.file("out.mng");
    write_file(in, input);
    write_file(out, old_output);
    std::vector<std::string> args = {"animpress"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {in, out});
    // Pointers are taken only once args is complete: growing it further could move the strings and
    // leave these dangling.
    std::vector<const char*> argv;
    for (const auto& a : args)
        argv.push_back(a.c_str());
    // The terminating null is not counted in the argc passed below.
    argv.push_back(nullptr);

    in_process_outcome o;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    o.status = animpress_main(int(args.size()), argv.data());
    o.err = testing::internal::GetCapturedStderr();
    o.out = testing::internal::GetCapturedStdout();
    o.output = read_file(out);
    o.only_two_files = std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()) == 2;
    return o;
}

}  // namespace mngtest
