#include "animpress/scroll/analysis_pass.h"

int analyze_file(const run_options&, std::FILE*, scroll_plan&) { return -1; }
