// The options of one animexpand run and the command line that fills them.
#pragma once
#include <cstdint>
#include <string>

enum class output_form {
    mng,             // an MNG-VLC file animpress reads (default)
    png_folder,      // -p: a new folder of numbered PNG files and a timing file
    raw,             // -r: RGB bytes, frame after frame ("-" is standard output)
    ffmpeg_options,  // -f: only the options ffmpeg needs to read what -r writes
};

// What -r may write unless -l says more: 45 seconds of 1920 x 1080 at 60
// frames a second, 10 minutes of 640 x 480 at 30. A few bytes of FRAM can ask
// for far more: two pictures of 1000 and 999 ticks at 1000 a second are
// 1999 frames at 1000 a second.
constexpr uint64_t default_raw_limit = uint64_t(16) << 30;

struct expand_options {
    output_form form = output_form::mng;
    bool base_rate = false;  // -b: a long picture as repeated frames at the base rate
    uint64_t raw_limit = default_raw_limit;  // -l: the most bytes -r writes
    std::string from_file;
    std::string to_file;  // not given with -f
};

// Fills `options` from argv. 0, or -1 when the command line is not
// acceptable (the caller then prints the usage text).
int options_parse(int argc, const char* const* argv, expand_options& options);

// A byte count as -l takes it: digits, then optionally K, M, G or T (powers
// of 1024). 0, or -1 when it is not one or does not fit in 64 bits.
int byte_count_parse(const char* text, uint64_t& count);

// The usage text, on standard error.
void usage_print();
