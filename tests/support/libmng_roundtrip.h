// The round trip that every animpress output must pass: the output, played by
// libmng and by the test player, shows the input's frames pixel for pixel,
// and pngcheck accepts it.
#pragma once
#include <string>
#include <vector>

namespace mngtest {

// -z may merge frames, so its outputs are compared by what is on screen when.
// The test player shows the pictures; how long each stays is read from the
// file's FRAMs (frame_ticks). Turn this off for output forms the test player
// cannot play: the -z round trips then check libmng's timeline alone, and the
// fuzz target leaves -z outputs unjudged.
inline constexpr bool test_player_checks_z_outputs = true;

// Runs animpress with `options` on `input` into a scratch file and checks the
// round trip; failures are reported through GoogleTest (call from a test).
void check_round_trip(const std::string& input, const std::vector<std::string>& options);

// The frames of a file played by the test player, by libmng, or by libmng
// from its stored copy; each frame reduced to a 64-bit digest.
std::vector<uint64_t> player_digests(const std::string& path, std::string& error);
std::vector<uint64_t> libmng_digests(const std::string& path, std::string& error);

// A test name for an item run with options ("pan_h_rgb_s4x4", "life_rgb_default").
std::string round_trip_name(const std::string& item, const std::vector<std::string>& options);

// What GoogleTest prints for such a case ("pan_h_rgb -s 4x4").
std::string round_trip_label(const std::string& item, const std::vector<std::string>& options);

}  // namespace mngtest
