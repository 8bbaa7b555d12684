// How long each image of an MNG is shown, in ticks, read from its FRAM chunks
// by the rules libmng follows (pinned in libmng_timing_test): one tick by
// default; a FRAM's new delay holds for the images up to the next FRAM, or
// from then on when it also changes the default.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace mngtest {

struct ticks_result {
    bool ok = false;
    std::string error;             // a framing this walk does not model
    uint32_t ticks_per_second = 0;
    std::vector<uint32_t> ticks;   // one per image (IEND) or object shown (SHOW), in file order
};

// Framing modes 0 and 1 only; modes 2 to 4 make it stop with ok false.
ticks_result frame_ticks(const std::vector<uint8_t>& file);

}  // namespace mngtest
