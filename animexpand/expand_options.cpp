/*
 * Turns the command line into an expand_options. options_parse walks the flag words letter by
 * letter, hands the count after -l to byte_count_parse, then checks the operands against the
 * chosen form. Both parsers print nothing and return -1 on bad input. A failed options_parse may
 * leave options partly filled, while byte_count_parse sets count only on success.
 */
#include "animexpand/expand_options.h"

#include <cstdio>
#include <cstring>

int byte_count_parse(const char* text, uint64_t& count)
{
    uint64_t value = 0;
    const char* at = text;
    for (; *at >= '0' && *at <= '9'; ++at) {
        const uint64_t digit = uint64_t(*at - '0');
        // Tested before multiplying, since unsigned arithmetic would wrap unnoticed: value * 10 +
        // digit fits exactly when value is at most this quotient.
        if (value > (UINT64_MAX - digit) / 10)
            return -1;
        value = value * 10 + digit;
    }
    if (at == text)
        return -1;
    int shift = 0;
    switch (*at) {
    case 0:
        break;
    case 'K':
    case 'k':
        shift = 10;
        break;
    case 'M':
    case 'm':
        shift = 20;
        break;
    case 'G':
    case 'g':
        shift = 30;
        break;
    case 'T':
    case 't':
        shift = 40;
        break;
    default:
        return -1;
    }
    // at[1] is read only after a suffix letter, never past the terminator; "16GB" is refused here.
    if (*at != 0 && at[1] != 0)
        return -1;
    // Bits shifted out would be lost: with T, value may be at most 2^24 - 1.
    if (shift != 0 && value > (UINT64_MAX >> shift))
        return -1;
    count = value << shift;
    return 0;
}

int options_parse(int argc, const char* const* argv, expand_options& options)
{
    int i = 1;
    bool form_given = false;
    // A lone "-" counts as an operand, so it ends the flags and can name standard output.
    for (; i < argc && argv[i][0] == '-' && argv[i][1] != 0; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            ++i;
            break;
        }
        for (const char* flag = argv[i] + 1; *flag != 0; ++flag) {
            switch (*flag) {
            case 'p':
            case 'r':
            case 'f':
                // One form letter per command line: even the same one twice is refused.
                if (form_given)
                    return -1;
                form_given = true;
                options.form = *flag == 'p'   ? output_form::png_folder
                               : *flag == 'r' ? output_form::raw
                                              : output_form::ffmpeg_options;
                break;
            case 'b':
                options.base_rate = true;
                break;
            case 'l': {
                // The count follows at once ("-l64G") or as the next word.
                const char* count = flag[1] != 0 ? flag + 1 : (i + 1 < argc ? argv[++i] : nullptr);
                if (count == nullptr || byte_count_parse(count, options.raw_limit) != 0)
                    return -1;
                // The count has used up the rest of its word, so flag moves to its last character
                // and the loop's ++flag lands on the terminator. The count is not empty here, as
                // byte_count_parse refuses that.
                flag = count + std::strlen(count) - 1;
                break;
            }
            default:
                return -1;
            }
        }
    }
    const int operands = options.form == output_form::ffmpeg_options ? 1 : 2;
    if (argc - i != operands)
        return -1;
    options.from_file = argv[i];
    if (operands == 2)
        options.to_file = argv[i + 1];
    if (options.from_file.empty() || (operands == 2 && options.to_file.empty()))
        return -1;
    // Only raw frames can go to standard output: the other forms are files
    // that must be whole or not there at all.
    if (options.to_file == "-" && options.form != output_form::raw)
        return -1;
    return 0;
}

void usage_print()
{
    std::fputs("Syntax: animexpand [-p | -r] [-b] [-l BYTES] FROM_FILE TO_FILE\n"
               "        animexpand -f [-l BYTES] FROM_FILE\n"
               "  (default)  TO_FILE is an MNG-VLC file of every frame\n"
               "  -p         TO_FILE is a new folder of numbered PNG files and timing.txt\n"
               "  -r         TO_FILE (- for standard output) gets 24-bit RGB frames at one rate\n"
               "  -f         prints the frame size and rate of -r's frames as ffmpeg's options\n"
               "  -b         a picture that lasts several base periods is repeated instead\n"
               "  -l BYTES   -r and -f refuse a file whose frames come to more (default 16G;\n"
               "             K, M, G and T count in powers of 1024)\n",
               stderr);
}
