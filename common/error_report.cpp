#include "common/error_report.h"

#include <cstdio>

namespace {
int silenced = 0;
}

error_report_silence::error_report_silence()
{
    ++silenced;
}

error_report_silence::~error_report_silence()
{
    --silenced;
}

void io_error()
{
    if (!silenced)
        std::fputs("IO error\n", stderr);
}

void low_memory()
{
    if (!silenced)
        std::fputs("Low memory\n", stderr);
}

void error_message(const char* text)
{
    if (!silenced)
        std::fprintf(stderr, "%s\n", text);
}

void internal_error(int line)
{
    if (!silenced)
        std::fprintf(stderr, "Internal error at line %d\n", line);
}
