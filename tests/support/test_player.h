// A small, independent player for the MNG files of this system: the MNG-VLC
// input (IHDR/PLTE/IDAT/IEND per frame) and animpress output (object 1 from
// DEFI + IHDR, then MOVE and delta-PNG images of types 1, 4 and 7 with PLTE or
// PPLT). It rebuilds every displayed frame as RGB so tests can compare an
// output with its input pixel for pixel.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace mngtest {

struct played_frame {
    uint32_t width = 0;         // the MHDR frame size
    uint32_t height = 0;
    std::vector<uint8_t> rgb;   // height rows of 3 * width bytes
};

struct play_result {
    bool ok = false;
    std::string error;                 // why playing stopped, when !ok
    std::vector<played_frame> frames;  // one per image (IEND) shown
};

// Plays a whole file held in memory.
play_result play_mng(const std::vector<uint8_t>& file);
play_result play_mng_file(const std::string& path);

}  // namespace mngtest
