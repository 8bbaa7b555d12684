#include "animexpand/expand_report.h"

#include <cstdio>
#include <cstring>

namespace {

std::string shown(const std::string& path)
{
    return path == "-" ? "standard output" : path;
}

// A failure whose errno was lost on the way (a short write that set none)
// still gets a reason.
const char* reason(int error)
{
    return error == 0 ? "Input/output error" : std::strerror(error);
}

}  // namespace

void read_failed(const std::string& path, int error)
{
    std::fprintf(stderr, "Cannot read %s: %s\n", path.c_str(), reason(error));
}

void write_failed(const std::string& path, int error)
{
    std::fprintf(stderr, "Cannot write %s: %s\n", shown(path).c_str(), reason(error));
}

void write_refused(const std::string& path, const char* why)
{
    std::fprintf(stderr, "Cannot write %s: %s\n", shown(path).c_str(), why);
}
