#include "common/error_report.h"

#include <cstdio>

void io_error()
{
    std::fputs("IO error\n", stderr);
}

void low_memory()
{
    std::fputs("Low memory\n", stderr);
}

void error_message(const char* text)
{
    std::fprintf(stderr, "%s\n", text);
}

void internal_error(int line)
{
    std::fprintf(stderr, "Internal error at line %d\n", line);
}
