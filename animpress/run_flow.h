// The order of the passes, the files they work on, and the exit status.
#pragma once
#include <string>

#include "animpress/options/run_options.h"
#include "animpress/scroll/scroll_plan.h"

int run_analysis(const run_options& options, const std::string& from_file, scroll_plan& plan);

// Writes into a temporary file beside to_file and renames it over to_file only
// when the conversion succeeded; on failure to_file is left as it was.
int run_conversion(const run_options& options, const std::string& from_file, const std::string& to_file,
                   const scroll_plan* plan);

// The whole program after the command line: returns the exit status.
int animpress_main(int argc, const char* const* argv);
