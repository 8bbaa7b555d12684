// Output written atomically: into a temporary file beside the target, renamed
// over it only once complete, and removed when the run fails or is
// interrupted, so a failed run never leaves a damaged TO_FILE and FROM_FILE
// may be TO_FILE.
#pragma once
#include <signal.h>

#include <cstdio>
#include <string>

// Removes the temporary file on SIGHUP, SIGINT and SIGTERM for the life of one
// conversion, then restores what was there before. A signal that was ignored
// stays ignored.
class signal_cleanup {
public:
    signal_cleanup();
    ~signal_cleanup();
    signal_cleanup(const signal_cleanup&) = delete;
    signal_cleanup& operator=(const signal_cleanup&) = delete;

private:
    struct sigaction previous_[3] {};
    bool installed_[3] {};
};

class temp_output {
public:
    // to_file as named; a symbolic link is written through to the file it names.
    explicit temp_output(const std::string& to_file);
    ~temp_output() { discard(); }
    temp_output(const temp_output&) = delete;
    temp_output& operator=(const temp_output&) = delete;

    // Creates the file. 0, or -1 after a message.
    int create();
    std::FILE* file() const { return file_; }
    // Makes the written data the target's. 0, or -1 after a message (the
    // temporary file is then removed).
    int commit();
    // Closes and removes the temporary file unless it was committed.
    void discard();

private:
    signal_cleanup cleanup_;
    std::string target_;
    std::string path_;
    std::FILE* file_ = nullptr;
};
