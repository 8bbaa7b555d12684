// The round trip that every animpress output must pass: the output, played by
// libmng and by the test player, shows the input's frames pixel for pixel,
// and pngcheck accepts it.
#pragma once
#include <string>
#include <vector>

namespace mngtest {

// -z may merge frames, so its outputs are compared by what is on screen when,
// in libmng and in the player (each picture with its time span). The player
// plays every form -z writes (merged repeats, low bit depths, stored objects
// shown again); turning this off would leave -z outputs with low bit depths
// or SHOWs to libmng's timeline alone (round trips) or unjudged (fuzz target),
// should a new form need that while the player learns it.
inline constexpr bool test_player_plays_new_z_forms = true;

// True when the file holds an IHDR of fewer than 8 bits per sample or a SHOW.
inline bool has_new_z_forms(const std::vector<uint8_t>& file)
{
    size_t at = 8;
    while (at + 12 <= file.size()) {
        const size_t length = size_t(file[at]) << 24 | size_t(file[at + 1]) << 16 | size_t(file[at + 2]) << 8 |
                              file[at + 3];
        if (length > file.size() - at - 12)
            return false;
        if (file[at + 4] == 'I' && file[at + 5] == 'H' && file[at + 6] == 'D' && file[at + 7] == 'R' &&
            length >= 9 && file[at + 16] < 8)
            return true;
        if (file[at + 4] == 'S' && file[at + 5] == 'H' && file[at + 6] == 'O' && file[at + 7] == 'W')
            return true;
        at += length + 12;
    }
    return false;
}

// Runs animpress with `options` on `input` into a scratch file and checks the
// round trip; failures are reported through GoogleTest (call from a test).
void check_round_trip(const std::string& input, const std::vector<std::string>& options);

// The check of a -z output, which may merge frames: libmng and the player show
// at the middle of every input frame's time span the input's picture, and the
// output runs as long (failures through GoogleTest).
void check_timelines(const std::vector<uint8_t>& input, const std::vector<uint8_t>& output);

// The frames of a file played by the test player, by libmng, or by libmng
// from its stored copy; each frame reduced to a 64-bit digest.
std::vector<uint64_t> player_digests(const std::string& path, std::string& error);
std::vector<uint64_t> libmng_digests(const std::string& path, std::string& error);

// A test name for an item run with options ("pan_h_rgb_s4x4", "life_rgb_default").
std::string round_trip_name(const std::string& item, const std::vector<std::string>& options);

// What GoogleTest prints for such a case ("pan_h_rgb -s 4x4").
std::string round_trip_label(const std::string& item, const std::vector<std::string>& options);

}  // namespace mngtest
