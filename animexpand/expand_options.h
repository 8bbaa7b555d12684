// The options of one animexpand run and the command line that fills them.
#pragma once
#include <string>

enum class output_form {
    mng,         // an MNG-VLC file animpress reads (default)
    png_folder,  // -p: a new folder of numbered PNG files and a timing file
    raw,         // -r: RGB bytes, frame after frame ("-" is standard output)
};

struct expand_options {
    output_form form = output_form::mng;
    bool base_rate = false;  // -b: a long picture as repeated frames at the base rate
    std::string from_file;
    std::string to_file;
};

// Fills `options` from argv. 0, or -1 when the command line is not
// acceptable (the caller then prints the usage text).
int options_parse(int argc, const char* const* argv, expand_options& options);

// The usage text, on standard error.
void usage_print();
