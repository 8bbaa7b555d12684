// The one-line error reporters of animpress. Each writes one line to standard
// error and returns; the function that meets a failure calls one of them.
#pragma once
#include <string>

void io_error();
void low_memory();
void error_message(const char* text);
void internal_error(int line);

// Reports lines an error_report_capture kept (each ends in a newline) as if
// their reporters ran now.
void error_lines_report(const std::string& lines);

// While one of these lives, the reporters print nothing: for a trial pass
// whose failures are not the run's (the real pass meets and reports them).
struct error_report_silence {
    error_report_silence();
    ~error_report_silence();
    error_report_silence(const error_report_silence&) = delete;
    error_report_silence& operator=(const error_report_silence&) = delete;
};

// While one of these lives, the reporters of this thread append their line to
// `lines` instead of printing it: work done ahead of its turn keeps its
// failure until the output reaches it. Nested ones take over and give back.
struct error_report_capture {
    explicit error_report_capture(std::string& lines);
    ~error_report_capture();
    error_report_capture(const error_report_capture&) = delete;
    error_report_capture& operator=(const error_report_capture&) = delete;

private:
    std::string* previous_;
};
