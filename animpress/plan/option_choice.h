// What -z chooses by itself: options the user did not give that make the
// output smaller without changing a pixel. Options given by the user win.
#pragma once
#include <string>

#include "animpress/run_options.h"

// Turns on palette reduction (-r) when neither -r nor -e was given and every
// 24-bit frame of the input holds at most 256 colours, so the reduction runs
// to the end (and is lossless, as it always is). Reads the input once and
// prints nothing; an input it cannot read leaves the options as they are, for
// the conversion to report.
void reduction_choose(run_options& options, const std::string& from_file);

// The same on an open stream at the start of the file: true when every
// 24-bit frame has at most 256 colours and the first frame is one of them.
bool reduction_lossless(std::FILE* in);
