#include "animpress/run_flow.h"

int run_analysis(const run_options&, const std::string&, scroll_plan&) { return -1; }
int run_conversion(const run_options&, const std::string&, const std::string&, const scroll_plan*) { return -1; }
int animpress_main(int, const char* const*) { return 1; }
