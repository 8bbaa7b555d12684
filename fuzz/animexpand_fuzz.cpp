// animexpand on files: arbitrary bytes as FROM_FILE, and a TO_FILE that
// already holds something. The input's size picks the output form (MNG, MNG
// with -b, raw frames into a file, a PNG folder) and whether chunk CRCs are
// repaired, so that plain MNG files (the animlist seeds) are seeds here too.
// Checked after every run, besides the sanitizers:
//   - the status is 0 or 1;
//   - a failed run printed exactly one line on standard error, left TO_FILE
//     byte for byte as it was, and left no other file behind;
//   - a run that succeeded printed nothing on standard error, and its MNG
//     shows the input's pictures for the input's times.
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

#include "animexpand/expand_run.h"
#include "fuzz/crc_repair.h"
#include "player/mng_play.h"

namespace {

namespace fs = std::filesystem;

fs::path scratch;
std::string from_file;
std::string to_file;
std::string err_file;
int report_fd = -1;  // the standard error libFuzzer and the sanitizers write to

const std::string old_output = "keep me\n";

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
    const std::string text = "animexpand_fuzz: " + what + "\n--- standard error of the run:\n" + err + "---\n";
    if (write(report_fd, text.data(), text.size()) < 0)
        std::abort();
    std::abort();
}

size_t line_count(const std::string& text)
{
    size_t n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char name[] = "/tmp/animexpand-fuzz-XXXXXX";
    if (!mkdtemp(name))
        std::abort();
    scratch = name;
    from_file = (scratch / "in.mng").string();
    to_file = (scratch / "out").string();
    err_file = (scratch.parent_path() / (scratch.filename().string() + ".err")).string();
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(scratch, ignored);
        fs::remove(err_file, ignored);
    });
    if (!std::freopen("/dev/null", "w", stdout))
        std::abort();
    report_fd = dup(2);
    if (report_fd < 0)
        std::abort();
    __sanitizer_set_report_fd(reinterpret_cast<void*>(intptr_t(report_fd)));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> input(data, data + size);
    // Frames of many megapixels only make the runs slow; the unit tests
    // cover the limit itself.
    if (size >= 24 && (uint64_t(data[16]) << 24 | uint64_t(data[17]) << 16 | uint64_t(data[18]) << 8 | data[19]) *
                              (uint64_t(data[20]) << 24 | uint64_t(data[21]) << 16 | uint64_t(data[22]) << 8 |
                               data[23]) >
                          (uint64_t(1) << 18))
        return 0;
    const unsigned form = size % 4;
    if ((size / 4) % 2 == 0)
        crc_repair(input);
    std::vector<std::string> args = {"animexpand"};
    if (form == 1)
        args.push_back("-b");
    else if (form == 2)
        args.push_back("-r");
    else if (form == 3)
        args.push_back("-p");
    args.insert(args.end(), {from_file, to_file});
    std::vector<const char*> argv;
    for (const auto& a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);

    spill(from_file, input.data(), input.size());
    std::error_code ignored;
    fs::remove_all(to_file, ignored);
    if (form != 3)
        spill(to_file, reinterpret_cast<const uint8_t*>(old_output.data()), old_output.size());

    std::fflush(stderr);
    const int err_fd = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int saved = dup(2);
    if (err_fd < 0 || saved < 0 || dup2(err_fd, 2) < 0)
        std::abort();
    close(err_fd);
    const int status = animexpand_main(int(args.size()), argv.data());
    std::fflush(stderr);
    if (dup2(saved, 2) < 0)
        std::abort();
    close(saved);
    const std::string err = slurp(err_file);

    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(scratch))
        ++entries;

    if (status == 0) {
        if (entries != 2)
            finding("a file other than FROM_FILE and TO_FILE was left behind", err);
        if (!err.empty())
            finding("a successful run wrote to standard error", err);
        if (form == 0) {
            const mngplay::play_result want = mngplay::play_mng(input);
            const std::string out = slurp(to_file);
            const mngplay::play_result got = mngplay::play_mng(std::vector<uint8_t>(out.begin(), out.end()));
            if (!want.ok || !got.ok || want.frames.size() != got.frames.size())
                finding("the output does not play as the input", err);
            for (size_t i = 0; i < want.frames.size(); ++i)
                if (want.frames[i].rgb != got.frames[i].rgb ||
                    want.frames[i].duration_ticks != got.frames[i].duration_ticks)
                    finding("picture " + std::to_string(i) + " of the output differs from the input's", err);
        }
        return 0;
    }
    if (status != 1)
        finding("exit status " + std::to_string(status), err);
    if (line_count(err) != 1 || err.back() != '\n')
        finding("a failed run did not print exactly one line", err);
    if (form == 3 ? entries != 1 : entries != 2 || slurp(to_file) != old_output)
        finding("a failed run changed TO_FILE or left a file behind", err);
    return 0;
}
