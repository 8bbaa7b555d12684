// The check of an -a conversion against the input exactly as libmng plays it,
// on the input's own canvas where that holds every image (else on the frames'
// extent, the canvas -a gives a recorder's file): at the middle of every input picture's time
// span, libmng and the product's player show the same picture on the output
// (the same size too), and the output runs as long. For inputs whose frames
// are laid over each other (framing modes that clear, frames placed on the
// canvas, transparent pixels, an MHDR larger than the frames), where the
// frame-by-frame check on the output's canvas would hide a wrong canvas.
#pragma once
#include <string>
#include <vector>

namespace mngtest {

// Runs animpress -a with `options` on the file at `input`; failures are
// reported through GoogleTest (call from a test).
void check_any_timeline(const std::string& input, const std::vector<std::string>& options = {});

}  // namespace mngtest
