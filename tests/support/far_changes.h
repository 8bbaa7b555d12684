// A fixture for -z's frames of several blocks: a 640 x 160 palette picture in
// which two small patches at opposite corners change, so that one box over
// both holds mostly pixels that stay as they are.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "tests/support/mng_builder.h"

namespace mngtest {

// One frame per (a, b): patch A (top left) drawn from seed a, patch B (bottom
// right) from seed b; equal seeds draw equal patches.
std::vector<test_frame> far_change_frames(const std::vector<std::pair<uint32_t, uint32_t>>& seeds);

}  // namespace mngtest
