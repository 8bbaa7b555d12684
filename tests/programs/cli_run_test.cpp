#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "tests/support/mng_builder.h"
#include "tests/support/process.h"

using namespace mngtest;
namespace fs = std::filesystem;

extern char** environ;

namespace {

std::string file_text(const std::string& path)
{
    const bytes b = read_file(path);
    return std::string(b.begin(), b.end());
}

test_frame rgb_frame(uint32_t width, uint32_t height, uint8_t seed)
{
    test_frame f{width, height, 3, bytes(size_t(width) * height * 3), {}};
    for (size_t i = 0; i < f.pixels.size(); ++i)
        f.pixels[i] = uint8_t(i % 7 == 0 ? seed : i / 5);
    return f;
}

bytes good_input()
{
    return mng_file({rgb_frame(16, 8, 1), rgb_frame(16, 8, 2), rgb_frame(16, 8, 3)});
}

// Valid up to its second frame, then a chunk the converter refuses: the
// failure comes after output has been written.
bytes late_failing_input()
{
    bytes file = mng_file({rgb_frame(16, 8, 1), rgb_frame(16, 8, 2)});
    file.resize(file.size() - 12);  // drop MEND
    return cat({file, chunk("TERM", {0}), chunk("MEND", {})});
}

std::set<std::string> folder_names(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

mode_t file_mode(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

mode_t current_umask()
{
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// Writes the good input as in.mng and converts it into reference.mng: what
// every successful run on in.mng must write, whatever TO_FILE is.
void reference_output(const scratch_dir& dir, std::string& in, bytes& expected)
{
    in = dir.file("in.mng");
    write_file(in, good_input());
    ASSERT_EQ(run_program({ANIMPRESS_BIN, in, dir.file("reference.mng")}).status, 0);
    expected = read_file(dir.file("reference.mng"));
}

}  // namespace

TEST(CliRun, SuccessfulRunWritesTheOutputQuietly)
{
    scratch_dir dir;
    const std::string in = dir.file("in.mng"), out = dir.file("out.mng");
    write_file(in, good_input());
    const run_result r = run_program({ANIMPRESS_BIN, in, out});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("frame 3, size "), std::string::npos);
    const bytes output = read_file(out);
    ASSERT_GE(output.size(), 8u);
    EXPECT_EQ(bytes(output.begin(), output.begin() + 8), signature());
    EXPECT_EQ(parse_chunks(output).back().type, "MEND");
    EXPECT_EQ(file_mode(out), 0666 & ~current_umask());
    EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"in.mng", "out.mng"}));
}

TEST(CliRun, MissingInputNamesTheFailingPass)
{
    scratch_dir dir;
    const std::string in = dir.file("missing.mng"), out = dir.file("out.mng");
    struct row {
        std::vector<std::string> argv;
        std::string err;
    };
    const row rows[] = {
        {{ANIMPRESS_BIN, in, out}, "IO error\nError converting " + in + " in " + out + "\n"},
        {{ANIMPRESS_BIN, "-s", "4x4", in, out}, "IO error\nError analyzing " + in + "\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.argv.size());
        const run_result result = run_program(r.argv);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, r.err);
        EXPECT_TRUE(folder_names(dir.path()).empty());
    }
}

TEST(CliRun, FailedConversionLeavesToFileAsItWas)
{
    scratch_dir dir;
    const std::string in = dir.file("in.mng"), out = dir.file("out.mng");
    write_file(in, late_failing_input());
    const std::string expected_err = "Unsupported chunck detected\nError converting " + in + " in " + out + "\n";

    // Absent before: still absent, and nothing else left in the folder.
    run_result r = run_program({ANIMPRESS_BIN, in, out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, expected_err);
    EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"in.mng"}));

    // Present before: byte for byte and mode as it was.
    const bytes precious = {'k', 'e', 'e', 'p', 0, 1, 2};
    write_file(out, precious);
    ASSERT_EQ(chmod(out.c_str(), 0640), 0);
    r = run_program({ANIMPRESS_BIN, in, out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, expected_err);
    EXPECT_EQ(read_file(out), precious);
    EXPECT_EQ(file_mode(out), 0640u);
    EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"in.mng", "out.mng"}));
}

TEST(CliRun, ReplacedOutputKeepsItsModeAndLinks)
{
    scratch_dir dir;
    std::string in;
    bytes expected;
    ASSERT_NO_FATAL_FAILURE(reference_output(dir, in, expected));

    const std::string out = dir.file("out.mng");
    write_file(out, {1, 2, 3});
    ASSERT_EQ(chmod(out.c_str(), 0604), 0);
    ASSERT_EQ(run_program({ANIMPRESS_BIN, in, out}).status, 0);
    EXPECT_EQ(read_file(out), expected);
    EXPECT_EQ(file_mode(out), 0604u);

    // Through a symbolic link the file it names is replaced, not the link.
    const std::string target = dir.file("target.mng"), link = dir.file("link.mng");
    write_file(target, {4, 5, 6});
    fs::create_symlink(target, link);
    ASSERT_EQ(run_program({ANIMPRESS_BIN, in, link}).status, 0);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_file(target), expected);
    EXPECT_EQ(folder_names(dir.path()),
              (std::set<std::string>{"in.mng", "reference.mng", "out.mng", "target.mng", "link.mng"}));
}

// Where replacing TO_FILE by a new file would change more than its content,
// the output goes into the file that is there, as a plain write would.
TEST(CliRun, OutputGoesThroughWhatTheNameIs)
{
    scratch_dir dir;
    std::string in;
    bytes expected;
    ASSERT_NO_FATAL_FAILURE(reference_output(dir, in, expected));

    // A FIFO stays a FIFO and its reader gets the output. The reader is open
    // before the run, so the run never waits, and the output fits the pipe.
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const run_result piped = run_program({ANIMPRESS_BIN, in, fifo});
    EXPECT_EQ(piped.status, 0) << piped.err;
    bytes received(expected.size() + 1);
    const ssize_t got = read(reader, received.data(), received.size());
    close(reader);
    received.resize(got > 0 ? size_t(got) : 0);
    EXPECT_EQ(received, expected);
    EXPECT_TRUE(fs::is_fifo(fifo));

    // A link to a file not made yet makes that file and stays a link.
    const std::string link = dir.file("link.mng"), made = dir.file("made.mng");
    fs::create_symlink("made.mng", link);
    EXPECT_EQ(run_program({ANIMPRESS_BIN, in, link}).status, 0);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_file(made), expected);

    // Every name of a file with hard links sees the new content.
    const std::string first = dir.file("first.mng"), second = dir.file("second.mng");
    write_file(first, {1});
    fs::create_hard_link(first, second);
    EXPECT_EQ(run_program({ANIMPRESS_BIN, in, first}).status, 0);
    EXPECT_EQ(read_file(second), expected);
    EXPECT_EQ(fs::hard_link_count(first), 2u);

    // A name as long as the system allows works as it would for any writer.
    const std::string longest = dir.file(std::string(251, 'n') + ".mng");
    EXPECT_EQ(run_program({ANIMPRESS_BIN, in, longest}).status, 0);
    EXPECT_EQ(read_file(longest), expected);

    if (geteuid() == 0) {
        // The replaced file keeps its owner.
        const std::string owned = dir.file("owned.mng");
        write_file(owned, {2});
        ASSERT_EQ(chown(owned.c_str(), 65534, 65534), 0);
        EXPECT_EQ(run_program({ANIMPRESS_BIN, in, owned}).status, 0);
        struct stat st {};
        ASSERT_EQ(stat(owned.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
        EXPECT_EQ(read_file(owned), expected);
    } else {
        // A writable file in a folder that takes no new files is still written.
        const std::string sealed = dir.file("sealed"), inside = dir.file("sealed/out.mng");
        fs::create_directory(sealed);
        write_file(inside, {3});
        ASSERT_EQ(chmod(sealed.c_str(), 0555), 0);
        EXPECT_EQ(run_program({ANIMPRESS_BIN, in, inside}).status, 0);
        EXPECT_EQ(read_file(inside), expected);
        chmod(sealed.c_str(), 0755);
    }
    for (const auto& name : folder_names(dir.path()))
        EXPECT_EQ(name.find(".animpress-"), std::string::npos) << name;
}

TEST(CliRun, EmptyOutputNameFailsBeforeConverting)
{
    scratch_dir dir;
    const std::string in = dir.file("in.mng");
    write_file(in, good_input());
    const run_result r = run_program({ANIMPRESS_BIN, in, ""});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "IO error\nError converting " + in + " in \n");
}

TEST(CliRun, InputMayBeTheOutput)
{
    scratch_dir dir;
    std::string in;
    bytes expected;
    ASSERT_NO_FATAL_FAILURE(reference_output(dir, in, expected));

    const run_result r = run_program({ANIMPRESS_BIN, in, in});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(in), expected);
    EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"in.mng", "reference.mng"}));
}

TEST(CliRun, UnwritableOutputIsAnIoError)
{
    scratch_dir dir;
    const std::string in = dir.file("in.mng");
    write_file(in, good_input());
    const std::string no_folder = dir.file("none/out.mng");
    run_result r = run_program({ANIMPRESS_BIN, in, no_folder});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "IO error\nError converting " + in + " in " + no_folder + "\n");

    fs::create_directory(dir.file("folder"));
    r = run_program({ANIMPRESS_BIN, in, dir.file("folder")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "IO error\nError converting " + in + " in " + dir.file("folder") + "\n");
    EXPECT_TRUE(fs::is_empty(dir.file("folder")));

    if (geteuid() != 0) {
        // A file that could not be opened for writing is not replaced either.
        const std::string locked = dir.file("locked.mng");
        write_file(locked, {7});
        ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
        r = run_program({ANIMPRESS_BIN, in, locked});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "IO error\nError converting " + in + " in " + locked + "\n");
        EXPECT_EQ(read_file(locked), bytes{7});
    }
    EXPECT_EQ(folder_names(dir.path()).count("in.mng"), 1u);
    for (const auto& name : folder_names(dir.path()))
        EXPECT_EQ(name.find(".animpress-"), std::string::npos);
    EXPECT_LE(folder_names(dir.path()).size(), 3u);
}

TEST(CliRun, ScrollRunHandsThePlanToTheConversion)
{
    // Frame 1 is frame 0 moved 3 pixels left; with -s the output must move the
    // object instead of coding the whole frame again.
    test_frame a = rgb_frame(32, 16, 1);
    for (size_t i = 0; i < a.pixels.size(); ++i)
        a.pixels[i] = uint8_t((i * 37) ^ (i >> 3));
    test_frame b = a;
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 32; ++x)
            for (uint32_t k = 0; k < 3; ++k)
                b.pixels[(y * 32 + x) * 3 + k] = x + 3 < 32 ? a.pixels[(y * 32 + x + 3) * 3 + k] : 9;
    scratch_dir dir;
    const std::string in = dir.file("in.mng"), out = dir.file("out.mng");
    write_file(in, mng_file({a, b}));
    const run_result r = run_program({ANIMPRESS_BIN, "-s", "4x4", in, out});
    ASSERT_EQ(r.status, 0) << r.err;
    bool moved = false;
    for (const auto& c : parse_chunks(read_file(out)))
        moved = moved || c.type == "MOVE";
    EXPECT_TRUE(moved);
}

TEST(CliRun, InterruptedRunLeavesNoTemporaryFile)
{
    const std::string corpus = std::string(CORPUS_DIR) + "/mandelbrot_rgb.mng";
    if (!fs::exists(corpus))
        GTEST_SKIP() << "corpus not present";
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) {
        SCOPED_TRACE(sig);
        scratch_dir dir;
        const std::string out = dir.file("out.mng");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        // Kept: a sanitizer's report ends the run with an exit of its own,
        // which must show as the failure it is.
        scratch_dir err_dir;
        const std::string err = err_dir.file("err.txt");
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::string bin = ANIMPRESS_BIN;
        std::string level = "-9";
        char* argv[] = {bin.data(), level.data(), const_cast<char*>(corpus.c_str()), const_cast<char*>(out.c_str()),
                        nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, bin.c_str(), &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);

        // Wait until the temporary file exists, then interrupt.
        bool seen = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int wstatus = 0;
        bool exited = false;
        while (!seen && std::chrono::steady_clock::now() < deadline) {
            seen = !fs::is_empty(dir.path());
            if (!seen) {
                exited = waitpid(pid, &wstatus, WNOHANG) == pid;
                if (exited)
                    break;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
        if (!exited) {
            kill(pid, sig);
            waitpid(pid, &wstatus, 0);
        }
        ASSERT_TRUE(seen);
        ASSERT_TRUE(WIFSIGNALED(wstatus)) << "the run was not ended by the signal: exit "
                                          << WEXITSTATUS(wstatus) << "\n" << file_text(err);
        EXPECT_EQ(WTERMSIG(wstatus), sig);
        EXPECT_EQ(file_text(err), "");
        EXPECT_TRUE(fs::is_empty(dir.path()));
    }
}
