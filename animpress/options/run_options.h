// The options of one animpress run and the command line that fills them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct run_options {
    int32_t level = 6;       // zlib level 0..9
    bool scroll = false;     // -s NxN given: run the analysis pass
    int32_t scroll_x = 0;    // search range of dx
    int32_t scroll_y = 0;    // search range of dy
    bool reduce = false;     // -r: 24-bit frames to palette frames
    bool expand = false;     // -e: palette frames to 24-bit
    bool verbose = false;    // -v: one line per shift search
    bool smallest = false;   // -z: filtered rows and strong deflate (not in the usage text)
    bool any = false;        // -a: any frame sequence, read by the tolerant reader (not in the usage text)
    uint32_t threads = 0;    // -j N: threads of the run (not in the usage text); 0: one per available core
    // Chosen by -z from a look at the whole input, never on the command line:
    uint32_t index_depth = 8;      // bits per palette index of the image object (1, 2, 4 or 8)
    uint32_t palette_entries = 0;  // palette entries any frame uses; 0: not known, all are kept
    std::vector<bool> box_repeats_later;  // per frame: its changed box comes again later (palette canvases)
    std::vector<uint8_t> run_palette;     // -r's palette for the whole run (RGB triples); empty: grown frame by frame
};

struct command_line {
    run_options options;
    std::string from_file;
    std::string to_file;
};

// Fills `result` from argv. Returns 0, or -1 when the command line is not
// acceptable (the caller then prints the usage text). Prints nothing itself.
int options_parse(int argc, const char* const* argv, command_line& result);

// Writes the usage text to standard error and ends the process with status 1.
[[noreturn]] void usage();
