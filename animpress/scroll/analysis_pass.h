// The first pass under -s NxN: decodes every frame, finds its displacement and
// lays all frames out on one canvas.
#pragma once
#include <cstdio>

#include "animpress/run_options.h"
#include "animpress/scroll/scroll_plan.h"

// Input positioned at the first byte of the file. 0, or -1 after a message.
int analyze_file(const run_options& options, std::FILE* in, scroll_plan& plan);
