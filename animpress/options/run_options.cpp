/*
 * Turns the command line into a command_line in one pass from left to right, with small scanners
 * for the numbers in option values. The scanners report failure by what they return, and
 * options_parse turns that into -1, leaving it to the caller to print the usage text. Exactly two
 * names must be left beside the options: the first is the input, the second the output.
 */
#include "animpress/options/run_options.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// One "%d" conversion as the formatted-input scan does it: blanks skipped, an
// optional sign, then at least one digit. A value out of range is clamped to
// the int limits, as a 32-bit strtol would leave it, instead of the undefined
// result a scan gives.
bool scan_int(const char*& p, int32_t& value)
{
    while (is_space(*p))
        ++p;
    // q runs ahead of p, so a sign without digits, as in "-x", leaves p at the sign and value
    // untouched.
    const char* q = p;
    bool negative = false;
    if (*q == '+' || *q == '-') {
        negative = *q == '-';
        ++q;
    }
    if (!is_digit(*q))
        return false;
    int64_t magnitude = 0;
    // Growth stops once magnitude passes 2^31, so it cannot overflow 64 bits, while the remaining
    // digits are still consumed.
    for (; is_digit(*q); ++q)
        if (magnitude <= int64_t(INT32_MAX) + 1)
            magnitude = magnitude * 10 + (*q - '0');
    if (negative)
        value = magnitude > int64_t(INT32_MAX) + 1 ? INT32_MIN : int32_t(-magnitude);
    else
        value = magnitude > INT32_MAX ? INT32_MAX : int32_t(magnitude);
    p = q;
    return true;
}

// "%dx%d": the number of values read, 0 to 2; text after the second is ignored.
int scan_range(const char* text, int32_t& x, int32_t& y)
{
    const char* p = text;
    if (!scan_int(p, x))
        return 0;
    // Blanks may follow the x but not precede it: "4x 4" gives 2, "4 x4" gives 1.
    if (*p != 'x')
        return 1;
    ++p;
    return scan_int(p, y) ? 2 : 1;
}

// -j's value: a plain decimal count from 1 to threads_max, nothing around it.
bool thread_count_parse(const char* text, uint32_t& threads)
{
    constexpr uint32_t threads_max = 1024;
    uint32_t value = 0;
    if (*text == '\0')
        return false;
    for (const char* p = text; *p != '\0'; ++p) {
        if (!is_digit(*p))
            return false;
        // The check after each digit keeps value at 1024 or less before the next, so it reaches at
        // most 10249 and cannot wrap, however long the text.
        value = value * 10 + uint32_t(*p - '0');
        if (value > threads_max)
            return false;
    }
    // Zero is refused because in run_options it stands for one thread per core.
    if (value == 0)
        return false;
    threads = value;
    return true;
}

}  // namespace

int options_parse(int argc, const char* const* argv, command_line& result)
{
    // Nothing of an earlier call survives; after -1 the result may be partly filled.
    result = command_line{};
    run_options& options = result.options;
    int names = 0;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // An -s in last place has no value, misses this branch and is refused further down as an
        // unknown option.
        if (std::strcmp(arg, "-s") == 0 && i + 1 < argc) {
            int32_t x = 0, y = 0;
            if (scan_range(argv[i + 1], x, y) < 2 || x < 0 || y < 0 || (x == 0 && y == 0))
                return -1;
            options.scroll = true;
            options.scroll_x = x;
            options.scroll_y = y;
            ++i;
        } else if (std::strcmp(arg, "-j") == 0 && i + 1 < argc) {
            if (!thread_count_parse(argv[i + 1], options.threads))
                return -1;
            ++i;
        } else if (arg[0] == '-' && is_digit(arg[1]) && arg[2] == '\0') {
            options.level = arg[1] - '0';
        } else if (std::strcmp(arg, "-r") == 0) {
            // The later of -r and -e wins, so the two are never set together.
            options.reduce = true;
            options.expand = false;
        } else if (std::strcmp(arg, "-e") == 0) {
            options.expand = true;
            options.reduce = false;
        } else if (std::strcmp(arg, "-v") == 0) {
            options.verbose = true;
        } else if (std::strcmp(arg, "-z") == 0) {
            options.smallest = true;
        } else if (std::strcmp(arg, "-a") == 0) {
            options.any = true;
        } else if (arg[0] == '-') {
            // A lone "-" ends here too, so no file name may begin with a dash.
            return -1;
        } else if (names == 0) {
            result.from_file = arg;
            ++names;
        } else if (names == 1) {
            result.to_file = arg;
            ++names;
        } else {
            return -1;
        }
    }
    return names == 2 ? 0 : -1;
}

void usage()
{
    std::fputs("animpress v1.1\n"
               "\n"
               "Syntax: animpress [-N] [-s NxN] [-r] FROM_FILE TO_FILE\n"
               "\n"
               "Options:\n"
               "\t-N\tSelect the compression level.\n"
               "\t\t-0 no, -1 low, -6 default, -9 high.\n"
               "\t-s NxN\tEnable the scroll optimization with a pattern search.\n"
               "\t\tfrom -Nx-N to NxN. Example: -s 4x4\n"
               "\t-r\tConversion from 24 bit to palettized 8 bit.\n"
               "\t-e\tConversion from 8 bit to 24 bit.\n",
               stderr);
    std::exit(1);
}
