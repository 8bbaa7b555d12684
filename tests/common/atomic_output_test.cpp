// What the programs leave in TO_FILE and beside it when a run cannot finish:
// a full filesystem under a hard-linked TO_FILE (which is written in place,
// not renamed over) leaves its old bytes exactly, and a kill -9 leaves only
// the hidden temporary file named after the program that made it.
//
// The full filesystem is real: each case runs in a child with a mount
// namespace of its own, where a small tmpfs covers a scratch folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/mng_builder.h"
#include "tests/support/process.h"

using namespace mngtest;
namespace fs = std::filesystem;

extern char** environ;

namespace {

// The child's exit statuses besides 0 (checks passed) and 1 (a check failed).
constexpr int no_namespace = 77;
constexpr int no_tmpfs = 78;

bool write_text(const char* path, const std::string& text)
{
    const int fd = open(path, O_WRONLY);
    if (fd < 0)
        return false;
    const bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
    return close(fd) == 0 && written;
}

// A mount namespace of this process's own: as root one of the system's user
// namespace, otherwise (or where that is refused) in a new user namespace
// that maps only our own ids, so the programs run with our rights.
bool own_mount_namespace()
{
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (uid == 0 && unshare(CLONE_NEWNS) == 0)
        return true;
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return false;
    return write_text("/proc/self/setgroups", "deny") &&
           write_text("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") &&
           write_text("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
}

// Runs `body` in a child process that sees a fresh tmpfs of `kib` KiB on
// `folder`; the mount goes with the child. Failed checks in the child print
// at once, and its exit status carries them back.
void on_small_filesystem(const std::string& folder, int kib, const std::function<void()>& body)
{
    ASSERT_FALSE(::testing::Test::HasFailure());
    std::fflush(stdout);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (!own_mount_namespace())
            _exit(no_namespace);
        // Private first, so the tmpfs cannot spread to the system's namespace.
        const std::string options = "size=" + std::to_string(kib) + "k";
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("animtest", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
            _exit(no_tmpfs);
        int status = 0;
        try {
            body();
            status = ::testing::Test::HasFailure() ? 1 : 0;
        } catch (const std::exception& e) {
            std::printf("exception in the small filesystem: %s\n", e.what());
            status = 1;
        }
        std::fflush(stdout);
        _exit(status);
    }
    int wstatus = 0;
    ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(wstatus)) << "the child ended by signal " << WTERMSIG(wstatus);
    if (WEXITSTATUS(wstatus) == no_namespace)
        GTEST_SKIP() << "this machine cannot make a mount namespace";
    ASSERT_NE(WEXITSTATUS(wstatus), no_tmpfs) << "a tmpfs could not be mounted in the new namespace";
    EXPECT_EQ(WEXITSTATUS(wstatus), 0) << "checks failed in the small filesystem (above)";
}

// Frames of noise, which deflate cannot shrink: a few fill a small tmpfs.
// pixel_size 1 gives palette frames, whose 24-bit expansion (-e) is about
// three times their size.
bytes noise_file(uint32_t frames, uint32_t side, uint32_t pixel_size)
{
    std::mt19937 random(side * 31 + frames);
    std::vector<test_frame> list;
    for (uint32_t i = 0; i < frames; ++i) {
        test_frame f{side, side, pixel_size, bytes(size_t(side) * side * pixel_size), {}};
        for (auto& b : f.pixels)
            b = uint8_t(random());
        if (pixel_size == 1) {
            f.palette.resize(256 * 3);
            for (auto& b : f.palette)
                b = uint8_t(random());
        }
        list.push_back(std::move(f));
    }
    return mng_file(list);
}

std::set<std::string> folder_names(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

bytes text_bytes(const std::string& text)
{
    return bytes(text.begin(), text.end());
}

struct full_disk_case {
    const char* what;
    const char* program;
    std::vector<std::string> options;
    bool in_place;          // FROM_FILE is TO_FILE, on the small filesystem
    uint32_t pixel_size;    // of the input's noise frames
    uint32_t frames;
    int tmpfs_kib;
    bool converting_line;   // animpress's "Error converting" after "IO error"
};

std::string error_text(const full_disk_case& c, const std::string& from, const std::string& to)
{
    // animexpand names the file and the reason; animpress keeps its fixed line.
    if (std::string(c.program) == ANIMEXPAND_BIN)
        return "Cannot write " + to + ": No space left on device\n";
    return "IO error\n" + (c.converting_line ? "Error converting " + from + " in " + to + "\n" : std::string());
}

void PrintTo(const full_disk_case& c, std::ostream* out)
{
    *out << c.what;
}

class FullDisk : public ::testing::TestWithParam<full_disk_case> {};

// Before any old byte is overwritten the room for the new ones is taken, so a
// filesystem too small for the output refuses it with TO_FILE intact, and
// every name of the file still shows the old bytes.
TEST_P(FullDisk, LeavesAHardLinkedOutputAsItWas)
{
    const full_disk_case& c = GetParam();
    scratch_dir outside, small;
    const bytes input = noise_file(c.frames, 160, c.pixel_size);
    const std::string from = c.in_place ? small.file("in.mng") : outside.file("in.mng");
    const std::string to = c.in_place ? from : small.file("out.mng");
    const std::string other = small.file("link.mng");
    const bytes old = c.in_place ? input : text_bytes("the previous output\n");
    if (!c.in_place)
        write_file(from, input);

    on_small_filesystem(small.path().string(), c.tmpfs_kib, [&] {
        write_file(to, old);
        fs::create_hard_link(to, other);
        std::vector<std::string> argv{c.program};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.insert(argv.end(), {from, to});
        const run_result r = run_program(argv);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, error_text(c, from, to));
        const bytes now = read_file(to);
        EXPECT_TRUE(now == old) << "TO_FILE holds " << now.size() << " bytes, not its old " << old.size();
        EXPECT_EQ(fs::hard_link_count(to), 2u);
        EXPECT_EQ(folder_names(small.path()), (std::set<std::string>{fs::path(to).filename(), "link.mng"}));
    });
}

INSTANTIATE_TEST_SUITE_P(
    AtomicOutput, FullDisk,
    ::testing::Values(
        // About 600 KiB of output for a 384 KiB filesystem.
        full_disk_case{"animpress", ANIMPRESS_BIN, {}, false, 3, 8, 384, true},
        // The input (210 KiB) fits, its 24-bit expansion (330 KiB) does not,
        // not even in the room the input would give back.
        full_disk_case{"animpress_in_place", ANIMPRESS_BIN, {"-e"}, true, 1, 8, 288, true},
        full_disk_case{"animexpand", ANIMEXPAND_BIN, {}, false, 3, 8, 384, false}),
    [](const auto& name_info) { return std::string(name_info.param.what); });

// Output that fits in the old file's room is written over it on a filesystem
// with no room for another copy; the old bytes past the new end go.
TEST(AtomicOutput, FullDiskTakesAnOutputThatFitsTheOldRoom)
{
    scratch_dir outside, small;
    const std::string from = outside.file("in.mng"), expected_file = outside.file("expected.mng");
    write_file(from, noise_file(4, 160, 3));
    ASSERT_EQ(run_program({ANIMPRESS_BIN, from, expected_file}).status, 0);
    const bytes expected = read_file(expected_file);
    const std::string to = small.file("out.mng"), other = small.file("link.mng");

    // The old file takes most of the filesystem: what is left is less than
    // the output.
    const size_t old_size = expected.size() + 64 * 1024;
    const int kib = int(old_size / 1024) + 96;
    ASSERT_LT(size_t(kib) * 1024 - old_size, expected.size());
    on_small_filesystem(small.path().string(), kib, [&] {
        write_file(to, bytes(old_size, 0x5a));
        fs::create_hard_link(to, other);
        const run_result r = run_program({ANIMPRESS_BIN, from, to});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        const bytes now = read_file(other);
        EXPECT_TRUE(now == expected) << "TO_FILE holds " << now.size() << " bytes, not the " << expected.size()
                                     << " of the output";
        EXPECT_EQ(folder_names(small.path()), (std::set<std::string>{"out.mng", "link.mng"}));
    });
}

// The names the programs create beside TO_FILE during a run that succeeds:
// each its own hidden temporary file, renamed to TO_FILE at the end.
std::vector<std::string> names_created(const std::vector<std::string>& argv, const fs::path& folder)
{
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0 || inotify_add_watch(watch, folder.c_str(), IN_CREATE) < 0) {
        ADD_FAILURE() << "inotify";
        return {};
    }
    EXPECT_EQ(run_program(argv).status, 0);
    std::vector<std::string> names;
    alignas(inotify_event) char buffer[4096];
    ssize_t got = 0;
    while ((got = read(watch, buffer, sizeof buffer)) > 0)
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            names.push_back(event->name);
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    close(watch);
    return names;
}

bool temp_name_of(const std::string& name, const std::string& prefix)
{
    return name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0;
}

TEST(AtomicOutput, EachProgramNamesItsTemporaryFile)
{
    scratch_dir outside, dir;
    const std::string from = outside.file("in.mng");
    write_file(from, noise_file(2, 16, 3));
    const std::vector<std::string> pressed = names_created({ANIMPRESS_BIN, from, dir.file("a.mng")}, dir.path());
    ASSERT_EQ(pressed.size(), 1u);
    EXPECT_TRUE(temp_name_of(pressed[0], ".animpress-")) << pressed[0];
    const std::vector<std::string> expanded = names_created({ANIMEXPAND_BIN, from, dir.file("b.mng")}, dir.path());
    ASSERT_EQ(expanded.size(), 1u);
    EXPECT_TRUE(temp_name_of(expanded[0], ".animexpand-")) << expanded[0];
    EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"a.mng", "b.mng"}));
}

// No handler runs on SIGKILL: the temporary file stays, hidden and named by
// the program, and TO_FILE is as it was. animpress reads its input as it
// converts, so one from a FIFO holds it mid-run with the file made.
TEST(AtomicOutput, KillNineLeavesOnlyTheHiddenFile)
{
    scratch_dir dir;
    const std::string fifo = dir.file("in.fifo"), to = dir.file("out.mng");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    write_file(to, text_bytes("before\n"));

    std::vector<std::string> argv{ANIMPRESS_BIN, fifo, to};
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ), 0);
    const int writer = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    const bytes start = signature();
    ASSERT_EQ(write(writer, start.data(), start.size()), ssize_t(start.size()));

    std::string left;
    for (int tries = 0; tries < 1000 && left.empty(); ++tries) {
        for (const auto& name : folder_names(dir.path()))
            if (temp_name_of(name, ".animpress-"))
                left = name;
        if (left.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    close(writer);
    EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGKILL);
    ASSERT_FALSE(left.empty()) << "no temporary file appeared";
    EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"in.fifo", "out.mng", left}));
    EXPECT_EQ(read_file(to), text_bytes("before\n"));
}

}  // namespace
