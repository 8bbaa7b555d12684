// A small, independent player for the MNG files of this system: the MNG-VLC
// input (IHDR/PLTE/IDAT/IEND per frame) and animpress output (object 1 from
// DEFI + IHDR, then MOVE and delta-PNG images of types 1, 4 and 7 with PLTE or
// PPLT). It rebuilds every displayed frame as RGB so tests can compare an
// output with its input pixel for pixel.
#pragma once
#include <cstdint>
#include <functional>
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
    std::vector<played_frame> frames;  // one per image (IEND) shown; empty when a sink took them
    size_t frame_count = 0;            // frames shown, kept or not
};

// Receives each frame as it is shown, instead of keeping them all (a long
// animation does not fit in memory whole); returning false stops the play.
using frame_sink = std::function<bool(const played_frame&)>;

// Plays a whole file held in memory. Palette indices past the palette's end
// show black; chunks this system never writes make it stop with ok false.
play_result play_mng(const std::vector<uint8_t>& file);
play_result play_mng(const std::vector<uint8_t>& file, const frame_sink& sink);
play_result play_mng_file(const std::string& path);

}  // namespace mngtest
