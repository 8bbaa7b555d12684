// The one-line error reporters of animpress. Each writes one line to standard
// error and returns; the function that meets a failure calls one of them.
#pragma once

void io_error();
void low_memory();
void error_message(const char* text);
void internal_error(int line);

// While one of these lives, the reporters print nothing: for a trial pass
// whose failures are not the run's (the real pass meets and reports them).
struct error_report_silence {
    error_report_silence();
    ~error_report_silence();
    error_report_silence(const error_report_silence&) = delete;
    error_report_silence& operator=(const error_report_silence&) = delete;
};
