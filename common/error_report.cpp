/*
 * Passes each one-line message through a single function that drops it, keeps it in a string or
 * prints it to standard error, tried in that order. Silence is shared by all threads, while the
 * capture target belongs to one thread.
 */
#include "common/error_report.h"

#include <atomic>
#include <cstdio>

namespace {

// A count rather than a flag, so guards that overlap, on one thread or several, keep the reporters
// quiet until the last one ends.
std::atomic<int> silenced{0};
thread_local std::string* capture = nullptr;

void report(const char* line)
{
    if (silenced.load(std::memory_order_relaxed) != 0)
        return;
    if (capture != nullptr) {
        try {
            capture->append(line);
            capture->push_back('\n');
            return;
        } catch (...) {
            // No room to keep it: print it now rather than lose it.
        }
    }
    std::fprintf(stderr, "%s\n", line);
}

}  // namespace

error_report_silence::error_report_silence()
{
    ++silenced;
}

error_report_silence::~error_report_silence()
{
    --silenced;
}

error_report_capture::error_report_capture(std::string& lines) : previous_(capture)
{
    capture = &lines;
}

error_report_capture::~error_report_capture()
{
    capture = previous_;
}

void io_error()
{
    report("IO error");
}

void low_memory()
{
    report("Low memory");
}

void error_message(const char* text)
{
    report(text);
}

void internal_error(int line)
{
    char text[48];
    std::snprintf(text, sizeof text, "Internal error at line %d", line);
    report(text);
}

void error_lines_report(const std::string& lines)
{
    size_t at = 0;
    while (at < lines.size()) {
        size_t end = lines.find('\n', at);
        if (end == std::string::npos)
            end = lines.size();
        // Replayed lines pass through report again, so a silence or a capture active on this
        // thread applies to them too.
        report(lines.substr(at, end - at).c_str());
        at = end + 1;
    }
}
