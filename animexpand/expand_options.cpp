#include "animexpand/expand_options.h"

#include <cstdio>
#include <cstring>

int options_parse(int argc, const char* const* argv, expand_options& options)
{
    int i = 1;
    bool form_given = false;
    for (; i < argc && argv[i][0] == '-' && argv[i][1] != 0; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            ++i;
            break;
        }
        for (const char* flag = argv[i] + 1; *flag != 0; ++flag) {
            switch (*flag) {
            case 'p':
            case 'r':
                if (form_given)
                    return -1;
                form_given = true;
                options.form = *flag == 'p' ? output_form::png_folder : output_form::raw;
                break;
            case 'b':
                options.base_rate = true;
                break;
            default:
                return -1;
            }
        }
    }
    if (argc - i != 2)
        return -1;
    options.from_file = argv[i];
    options.to_file = argv[i + 1];
    if (options.from_file.empty() || options.to_file.empty())
        return -1;
    // Only raw frames can go to standard output: the other forms are files
    // that must be whole or not there at all.
    if (options.to_file == "-" && options.form != output_form::raw)
        return -1;
    return 0;
}

void usage_print()
{
    std::fputs("Syntax: animexpand [-p | -r] [-b] FROM_FILE TO_FILE\n"
               "  (default)  TO_FILE is an MNG-VLC file of every frame\n"
               "  -p         TO_FILE is a new folder of numbered PNG files and timing.txt\n"
               "  -r         TO_FILE (- for standard output) gets 24-bit RGB frames at one rate;\n"
               "             their size and rate go to standard error\n"
               "  -b         a picture that lasts several base periods is repeated instead\n",
               stderr);
}
