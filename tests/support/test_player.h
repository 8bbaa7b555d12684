// The tests judge animpress output with the product's own player, which
// shares no code with animpress; these names keep the tests' spelling.
#pragma once
#include "player/mng_play.h"

namespace mngtest {

using mngplay::frame_sink;
using mngplay::play_mng;
using mngplay::play_mng_file;
using mngplay::play_result;
using mngplay::played_frame;

}  // namespace mngtest
