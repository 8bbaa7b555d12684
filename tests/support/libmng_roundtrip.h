// The round trip that every animpress output must pass: the output, played by
// libmng and by the test player, shows the input's frames pixel for pixel,
// and pngcheck accepts it.
#pragma once
#include <string>
#include <vector>

#include "tests/support/test_player.h"

namespace mngtest {

// Runs animpress with `options` on `input` into a scratch file and checks the
// round trip; failures are reported through GoogleTest (call from a test).
void check_round_trip(const std::string& input, const std::vector<std::string>& options);

// The check of a -z output, which may merge frames: libmng and the player show
// at the middle of every input frame's time span the input's picture, and the
// output runs as long (failures through GoogleTest).
void check_timelines(const std::vector<uint8_t>& input, const std::vector<uint8_t>& output);

// Where two pictures of one size first differ, for a failure message.
std::string first_difference(const played_frame& want, const played_frame& got);

// pngcheck accepts the output at `path`, up to its known false alarm on delta
// images (failures through GoogleTest).
void pngcheck_check(const std::string& path);

// True when the options reshape the output (-z), so that it is judged by its timeline.
bool reshapes_output(const std::vector<std::string>& options);

// The frames of a file played by the test player, by libmng, or by libmng
// from its stored copy; each frame reduced to a 64-bit digest.
std::vector<uint64_t> player_digests(const std::string& path, std::string& error);
std::vector<uint64_t> libmng_digests(const std::string& path, std::string& error);

// A test name for an item run with options ("pan_h_rgb_s4x4", "life_rgb_default").
std::string round_trip_name(const std::string& item, const std::vector<std::string>& options);

// What GoogleTest prints for such a case ("pan_h_rgb -s 4x4").
std::string round_trip_label(const std::string& item, const std::vector<std::string>& options);

}  // namespace mngtest
