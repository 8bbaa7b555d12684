// One input run through animpress at several thread counts, where the
// output must be the same bytes on each.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace mngtest {

class scratch_dir;

// Runs `animpress OPTIONS -j N IN OUT` for each N of `threads` (outputs in
// `dir`) and returns the first run's output, after a failure for each later
// run whose output differs from it ("output differs from -j 1"). Empty,
// after a failure, when a run did not exit with 0.
std::vector<uint8_t> output_on_thread_counts(const scratch_dir& dir, const std::string& in,
                                             const std::vector<std::string>& options,
                                             const std::vector<std::string>& threads = {"1", "4"});

}  // namespace mngtest
