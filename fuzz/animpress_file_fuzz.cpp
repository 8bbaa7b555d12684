// The whole program on files: arbitrary bytes as FROM_FILE, and a TO_FILE that
// already holds something. The first byte picks the options (and the CRC
// repair) as in animpress_fuzz, and bit 6 the tolerant reader (-a). Checked
// after every run, besides the sanitizers:
//   - the status is 0 or 1;
//   - a failed run printed exactly two lines on standard error, its own message
//     and then the summary line, left TO_FILE byte for byte as it was, and left
//     no other file behind;
//   - a run that succeeded printed nothing on standard error and left TO_FILE
//     as a file whose chunks add up to its size.
#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "animlist/file_walk.h"
#include "animpress/run_flow.h"
#include "fuzz/crc_repair.h"

namespace {

namespace fs = std::filesystem;

fs::path scratch;
std::string from_file;
std::string to_file;
std::string err_file;
int report_fd = -1;  // the standard error libFuzzer and the sanitizers write to

const std::vector<uint8_t> old_output = {'k', 'e', 'e', 'p', ' ', 'm', 'e', '\n'};

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void spill(const std::string& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    if (!out)
        std::abort();
}

[[noreturn]] void finding(const std::string& what, const std::string& err)
{
    const std::string text = "animpress_file_fuzz: " + what + "\n--- standard error of the run:\n" + err + "---\n";
    if (write(report_fd, text.data(), text.size()) < 0)
        std::abort();
    std::abort();
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));  // an unterminated last line counts too
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char name[] = "/tmp/animpress-file-fuzz-XXXXXX";
    if (!mkdtemp(name))
        std::abort();
    scratch = name;
    from_file = (scratch / "in.mng").string();
    to_file = (scratch / "out.mng").string();
    err_file = (scratch.parent_path() / (scratch.filename().string() + ".err")).string();
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(scratch, ignored);
        fs::remove(err_file, ignored);
    });
    if (!std::freopen("/dev/null", "w", stdout))
        std::abort();
    // Standard error is redirected for each run to count its lines; reports of
    // the sanitizers keep going where they went before.
    report_fd = dup(2);
    if (report_fd < 0)
        std::abort();
    __sanitizer_set_report_fd(reinterpret_cast<void*>(intptr_t(report_fd)));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    std::vector<std::string> args = {"animpress", data[0] >> 5 & 1 ? "-0" : "-1"};
    if (data[0] & 1)
        args.insert(args.end(), {"-s", "2x2"});
    if (data[0] >> 1 & 1)
        args.push_back("-r");
    else if (data[0] >> 2 & 1)
        args.push_back("-e");
    if (data[0] >> 3 & 1)
        args.push_back("-v");
    if (data[0] >> 6 & 1)
        args.push_back("-a");
    args.insert(args.end(), {from_file, to_file});
    std::vector<const char*> argv;
    for (const auto& a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);

    std::vector<uint8_t> input(data + 1, data + size);
    if (data[0] >> 4 & 1)
        crc_repair(input);
    spill(from_file, input.data(), input.size());
    spill(to_file, old_output.data(), old_output.size());

    std::fflush(stderr);
    const int err_fd = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int saved = dup(2);
    if (err_fd < 0 || saved < 0 || dup2(err_fd, 2) < 0)
        std::abort();
    close(err_fd);
    const int status = animpress_main(int(args.size()), argv.data());
    std::fflush(stderr);
    if (dup2(saved, 2) < 0)
        std::abort();
    close(saved);
    const std::string err = slurp(err_file);

    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(scratch))
        ++entries;
    if (entries != 2)
        finding("a file other than FROM_FILE and TO_FILE was left behind", err);

    if (status == 0) {
        if (!err.empty())
            finding("a successful run wrote to standard error", err);
        if (file_list(to_file.c_str()) != 0)
            finding("the output's chunks do not add up to its size", err);
        return 0;
    }
    if (status != 1)
        finding("exit status " + std::to_string(status), err);
    const std::vector<std::string> lines = lines_of(err);
    const std::string summary = data[0] & 1 && lines.size() == 2 && lines[1].rfind("Error analyzing ", 0) == 0
                                    ? "Error analyzing " + from_file
                                    : "Error converting " + from_file + " in " + to_file;
    if (lines.size() != 2 || lines[0].empty() || lines[1] != summary || err.back() != '\n')
        finding("a failed run did not print one message and the summary line", err);
    const std::string now = slurp(to_file);
    if (now != std::string(old_output.begin(), old_output.end()))
        finding("a failed run changed TO_FILE", err);
    return 0;
}
