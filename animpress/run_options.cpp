/*
 * Parsing fails for every command line, and usage exits with status 1.
 */
#include "animpress/run_options.h"

#include <cstdlib>

int options_parse(int, const char* const*, command_line&) { return -1; }
void usage() { std::exit(1); }
