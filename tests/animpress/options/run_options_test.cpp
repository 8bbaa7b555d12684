/*
 * Tests the reading of the command line at two levels. Most tests pass argument lists to
 * options_parse in process through one helper and compare the filled command_line, or expect -1
 * for a refused list. The OptionsCli tests run the built program instead and look at its exit
 * status, its two output streams and the files it leaves. One test covers the core count worked
 * out from a CPU quota. The tests are mostly tables, so a new case is usually one more row.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animpress/options/run_options.h"
#include "common/threads/core_count.h"
#include "tests/support/process.h"

using namespace mngtest;

namespace {

// Puts the program name in front, so the rows list only what a user would type after it. The argv
// pointers point into args, which must stay unchanged until options_parse returns.
int parse(const std::vector<std::string>& args, command_line& result)
{
    std::vector<const char*> argv = {"animpress"};
    for (const auto& a : args)
        argv.push_back(a.c_str());
    return options_parse(int(argv.size()), argv.data(), result);
}

// Compared with the whole of standard error, so a change to the program's wording, tabs or line
// ends must be repeated here. The parser also takes -j and -v, which this text does not list.
const char* const usage_text =
    "animpress v1.1\n"
    "\n"
    "Syntax: animpress [-N] [-s NxN] [-r] FROM_FILE TO_FILE\n"
    "\n"
    "Options:\n"
    "\t-N\tSelect the compression level.\n"
    "\t\t-0 no, -1 low, -6 default, -9 high.\n"
    "\t-s NxN\tEnable the scroll optimization with a pattern search.\n"
    "\t\tfrom -Nx-N to NxN. Example: -s 4x4\n"
    "\t-r\tConversion from 24 bit to palettized 8 bit.\n"
    "\t-e\tConversion from 8 bit to 24 bit.\n";

}  // namespace

TEST(OptionsParse, AcceptedCommandLines)
{
    struct row {
        std::vector<std::string> args;
        int32_t level;
        bool scroll;
        int32_t scroll_x, scroll_y;
        bool reduce, expand, verbose;
    };
    // The rows fix how options combine. The last level wins, and so does the last of -r and -e,
    // which switches the other off. In the -s value each number may have white space and a plus
    // sign before it, and text after the second number is ignored: "4x4y" gives 4 and 4. One of
    // the two ranges may be 0.
    const row rows[] = {
        {{"a", "b"}, 6, false, 0, 0, false, false, false},
        {{"-0", "a", "b"}, 0, false, 0, 0, false, false, false},
        {{"-3", "-9", "a", "b"}, 9, false, 0, 0, false, false, false},
        {{"a", "b", "-1", "-r", "-v"}, 1, false, 0, 0, true, false, true},
        {{"-r", "-e", "a", "b"}, 6, false, 0, 0, false, true, false},
        {{"-e", "-r", "a", "b"}, 6, false, 0, 0, true, false, false},
        {{"-s", "4x4", "a", "b"}, 6, true, 4, 4, false, false, false},
        {{"-s", "0x3", "a", "b"}, 6, true, 0, 3, false, false, false},
        {{"-s", "5x0", "a", "b"}, 6, true, 5, 0, false, false, false},
        {{"-s", "4x4y", "a", "b"}, 6, true, 4, 4, false, false, false},
        {{"-s", " +2x\t7", "a", "b"}, 6, true, 2, 7, false, false, false},
        {{"-s", "-0x1", "a", "b"}, 6, true, 0, 1, false, false, false},
        {{"-s", "1x1", "-s", "8x2", "a", "b"}, 6, true, 8, 2, false, false, false},
        // Options may stand between the file names.
        {{"a", "-s", "3x3", "b"}, 6, true, 3, 3, false, false, false},
        // Out of range numbers are clamped, not wrapped into small or negative ones.
        {{"-s", "99999999999x1", "a", "b"}, 6, true, 2147483647, 1, false, false, false},
    };
    for (const row& r : rows) {
        std::string shown;
        for (const auto& a : r.args)
            shown += "[" + a + "]";
        // The brackets keep the argument borders visible in a failure message, also for arguments
        // that hold spaces.
        SCOPED_TRACE(shown);
        // A new command_line for each row, so nothing set by an earlier row can satisfy or spoil
        // the checks.
        command_line line;
        // A refused row ends the whole test here, as the fields would mean nothing.
        ASSERT_EQ(parse(r.args, line), 0);
        EXPECT_EQ(line.options.level, r.level);
        EXPECT_EQ(line.options.scroll, r.scroll);
        EXPECT_EQ(line.options.scroll_x, r.scroll_x);
        EXPECT_EQ(line.options.scroll_y, r.scroll_y);
        EXPECT_EQ(line.options.reduce, r.reduce);
        EXPECT_EQ(line.options.expand, r.expand);
        EXPECT_EQ(line.options.verbose, r.verbose);
        EXPECT_EQ(line.from_file, "a");
        EXPECT_EQ(line.to_file, "b");
    }
}

TEST(OptionsParse, ThreadCount)
{
    // 0 threads means that no -j was given. It cannot be asked for, since "-j 0" is refused, so
    // the two cases stay distinct.
    const struct {
        std::vector<std::string> args;
        uint32_t threads;
    } rows[] = {
        {{"a", "b"}, 0},
        {{"-j", "1", "a", "b"}, 1},
        {{"-j", "8", "a", "b"}, 8},
        {{"a", "-j", "1024", "b"}, 1024},
        {{"-j", "3", "-j", "5", "a", "b"}, 5},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.threads);
        command_line line;
        ASSERT_EQ(parse(r.args, line), 0);
        EXPECT_EQ(line.options.threads, r.threads);
        EXPECT_EQ(line.from_file, "a");
    }
}

TEST(OptionsParse, DefaultThreadsFollowTheCgroupQuota)
{
    // A quota of a core and a half still gets two threads; none or a bad one sets no limit.
    EXPECT_EQ(cores_of_quota(150000, 100000), 2u);
    // The quotient of quota and period is rounded up: 20000 of 100000 is a fifth of a core and
    // still gives 1. That leaves 0 free to mean no limit.
    EXPECT_EQ(cores_of_quota(100000, 100000), 1u);
    EXPECT_EQ(cores_of_quota(20000, 100000), 1u);
    EXPECT_EQ(cores_of_quota(800000, 100000), 8u);
    EXPECT_EQ(cores_of_quota(0, 100000), 0u);
    EXPECT_EQ(cores_of_quota(-1, 100000), 0u);
    EXPECT_EQ(cores_of_quota(100000, 0), 0u);
    // The real count depends on the machine, so only the lower bound can be checked.
    EXPECT_GE(available_cores(), 1u);
}

TEST(OptionsParse, RefusedCommandLines)
{
    // Near misses of the accepted rows. "0x0" leaves nothing to search although one 0 is fine, the
    // x must be lower case and directly follow the first number, and a value must be an argument
    // of its own. Letters cannot be joined as in "-rv", and "-10" is not read as -1 followed by
    // -0.
    const std::vector<std::vector<std::string>> rows = {
        {},
        {"a"},
        {"a", "b", "c"},
        {"-s", "0x0", "a", "b"},
        {"-s", "3", "a", "b"},
        {"-s", "-1x2", "a", "b"},
        {"-s", "2x-1", "a", "b"},
        {"-s", "x4", "a", "b"},
        {"-s", "4X4", "a", "b"},
        {"-s", "4 x4", "a", "b"},
        {"-s", "", "a", "b"},
        {"a", "b", "-s"},
        {"-s4x4", "a", "b"},
        {"-10", "a", "b"},
        {"-c", "a", "b"},
        {"-", "a", "b"},
        {"-R", "a", "b"},
        {"-rv", "a", "b"},
        // A good file pair does not excuse a bad option after it.
        {"a", "b", "-x"},
        // -j takes a plain count from 1 to 1024.
        {"-j", "0", "a", "b"},
        {"-j", "1025", "a", "b"},
        {"-j", "99999999999", "a", "b"},
        {"-j", "-2", "a", "b"},
        {"-j", "+2", "a", "b"},
        {"-j", " 2", "a", "b"},
        {"-j", "2x", "a", "b"},
        {"-j", "", "a", "b"},
        {"-j4", "a", "b"},
        {"a", "b", "-j"},
    };
    for (const auto& args : rows) {
        std::string shown;
        for (const auto& a : args)
            shown += "[" + a + "]";
        SCOPED_TRACE(shown);
        command_line line;
        // Not an ASSERT, so one wrongly accepted row does not hide the rows after it.
        EXPECT_EQ(parse(args, line), -1);
    }
}

TEST(OptionsCli, UsageTextOnStandardErrorOnly)
{
    const std::vector<std::vector<std::string>> rows = {
        {ANIMPRESS_BIN},
        {ANIMPRESS_BIN, "only_one.mng"},
        {ANIMPRESS_BIN, "a.mng", "b.mng", "c.mng"},
        {ANIMPRESS_BIN, "-s", "0x0", "a.mng", "b.mng"},
        {ANIMPRESS_BIN, "-j", "0", "a.mng", "b.mng"},
    };
    for (const auto& argv : rows) {
        SCOPED_TRACE(argv.size());
        const run_result r = run_program(argv);
        // The parser's -1 reaches the shell as exit status 1.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, usage_text);
    }
}

TEST(OptionsCli, UsageComesBeforeAnyFileIsOpened)
{
    // The bad option stands after the names: the scan must not have opened
    // or created anything by the time it reaches it.
    scratch_dir dir;
    // The input does not exist either, so a program that opened it first would fail with something
    // other than the usage text.
    const run_result r = run_program({ANIMPRESS_BIN, dir.file("missing.mng"), dir.file("out.mng"), "-q"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, usage_text);
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.mng")));
}

// -z and -a are not in the usage text but are options like the others: they
// may stand anywhere and are off unless given.
TEST(OptionsParse, SmallestOutputAndAnyInputOptions)
{
    command_line result;
    ASSERT_EQ(parse({"a", "b"}, result), 0);
    EXPECT_FALSE(result.options.smallest);
    EXPECT_FALSE(result.options.any);
    ASSERT_EQ(parse({"a", "-z", "b", "-9"}, result), 0);
    EXPECT_TRUE(result.options.smallest);
    EXPECT_FALSE(result.options.any);
    EXPECT_EQ(result.options.level, 9);
    EXPECT_EQ(result.from_file, "a");
    EXPECT_EQ(result.to_file, "b");
    ASSERT_EQ(parse({"a", "b", "-a", "-s", "2x0"}, result), 0);
    EXPECT_TRUE(result.options.any);
    EXPECT_TRUE(result.options.scroll);
    // An option must match the whole argument: neither a doubled letter nor two valid letters
    // together pass.
    EXPECT_EQ(parse({"a", "b", "-zz"}, result), -1);
    EXPECT_EQ(parse({"a", "b", "-az"}, result), -1);
}
