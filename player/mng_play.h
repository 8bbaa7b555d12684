// Plays an MNG file the way libmng (read and display at once) shows it, and
// hands back every picture that stays on screen, with its time span. It knows
// what this project's programs read and write: MNG-VLC files, and MNG 1.0 with
// image objects (DEFI, MOVE, SHOW, CLON, DISC), delta-PNG images, PNG images
// of every kind (interlaced too), BACK, TERM and the four framing modes of
// FRAM. Anything else stops it with a reason.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mngplay {

// One picture as it stood on screen. The last picture of a file has the
// duration its frame asked for; libmng ends the play when it is drawn.
struct played_frame {
    uint32_t width = 0;          // the MHDR frame size
    uint32_t height = 0;
    std::vector<uint8_t> rgb;    // height rows of 3 * width bytes
    uint64_t start_ticks = 0;    // in the MHDR's ticks
    uint64_t duration_ticks = 0;
    uint64_t start_ms = 0;       // milliseconds, rounded as libmng rounds each delay
    uint64_t duration_ms = 0;
};

struct play_result {
    bool ok = false;
    std::string error;                 // why playing stopped, when !ok
    std::vector<played_frame> frames;  // every picture shown; empty when a sink took them
    size_t frame_count = 0;            // pictures shown, kept or not
    uint32_t width = 0;                // the MHDR frame size and rate
    uint32_t height = 0;
    uint32_t ticks_per_second = 0;
};

// Receives each picture as it is shown, instead of keeping them all (a long
// animation does not fit in memory whole); returning false stops the play,
// which still counts as played.
using frame_sink = std::function<bool(const played_frame&)>;

// Plays a whole file held in memory. Palette indices past the palette's end
// show black. A TERM's loop is not followed: the file plays once.
play_result play_mng(const std::vector<uint8_t>& file);
play_result play_mng(const std::vector<uint8_t>& file, const frame_sink& sink);
play_result play_mng_file(const std::string& path);

// Reading a file for the player as it arrives: where the next chunk starts,
// and whether there is no more to look for.
struct arrival_scan {
    size_t at = 8;  // after the signature
    bool done = false;
};

// Walks the chunks of `file` that have come whole since the last call. True
// when one is an MHDR or an IHDR of a size the player refuses wherever it
// comes: playing `file` as it stands then ends at that chunk with the reason
// the whole file would give, so the rest need not be read (a huge frame size
// in front of gigabytes of data is refused having read only the headers).
bool refusal_arrived(const std::vector<uint8_t>& file, arrival_scan& scan);

// Milliseconds libmng waits for a delay of `ticks`: truncated, at least 1 for
// a delay that is not zero, and ticks as milliseconds when the MHDR gives 0
// ticks per second.
uint64_t delay_ms(uint64_t ticks, uint32_t ticks_per_second);

}  // namespace mngplay
