#include "animpress/encode/conversion_pass.h"

int convert_file(const run_options&, std::FILE*, std::FILE*, uint64_t&, uint32_t&, const scroll_plan*) { return -1; }
