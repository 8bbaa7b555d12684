// The round trip of an -a conversion. The test player takes only MNG-VLC, so
// the input's frames come from libmng too: the input as libmng reads and
// displays it, on the canvas the output declares (the input's own MHDR may
// name another size), must be what libmng and the product's player show for
// the output, frame by frame; pngcheck must accept the output.
#pragma once
#include <string>
#include <vector>

#include "tests/support/mng_builder.h"

namespace mngtest {

// The input as libmng is to show it for the comparison: the MHDR's frame size
// set to width x height, and TERM left out (the output plays once, and a TERM
// that loops would make libmng play for ever).
bytes any_reference_input(const bytes& input, uint32_t width, uint32_t height);

// Runs animpress -a with `options` on the file at `input` and checks the round
// trip; failures are reported through GoogleTest (call from a test). The
// frames wanted are libmng's of `reference` when given, a file that shows the
// same frames as the input: libmng 1.0.10 draws some pixels of Adam7 RGB
// images wrongly, so an interlaced input is judged by its non-interlaced twin.
void check_any_round_trip(const std::string& input, const std::vector<std::string>& options,
                          const std::string& reference = {});

}  // namespace mngtest
