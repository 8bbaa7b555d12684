// Output written atomically: into a temporary file beside the target, renamed
// over it only once complete, and removed when the run fails or is
// interrupted, so a failed run never leaves a damaged TO_FILE and FROM_FILE
// may be TO_FILE. Where a rename would change more than the content (a file
// with other hard links or another owner, a folder that takes no new files),
// the output is gathered in an unnamed temporary file and copied into TO_FILE
// at the end instead, its room reserved before the first old byte is
// overwritten; a FIFO or device is written as it goes. Only a kill -9 or a
// power loss can leave the named temporary file behind: it is named by the
// program that made it, so it is plain whose it is.
#pragma once
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

// Removes the temporary file on SIGHUP, SIGINT, SIGTERM, SIGPIPE and SIGXFSZ
// for the life of one conversion, then restores what was there before. A
// signal that was ignored stays ignored.
class signal_cleanup {
public:
    static constexpr int signal_count = 5;
    signal_cleanup();
    ~signal_cleanup();
    signal_cleanup(const signal_cleanup&) = delete;
    signal_cleanup& operator=(const signal_cleanup&) = delete;

private:
    struct sigaction previous_[signal_count] {};
    bool installed_[signal_count] {};
};

// Reports a failure of create() or commit() in place of "IO error": gets
// to_file and the errno of the step that failed (animexpand names both).
using output_failure_report = void (*)(const std::string& to_file, int error);

class temp_output {
public:
    // to_file as named; a symbolic link is written through to the file it
    // names (or would name, when that does not exist yet). The named
    // temporary file is `prefix` and six random characters (".animpress-").
    // Without `report`, failures print "IO error".
    temp_output(const std::string& to_file, const std::string& prefix, output_failure_report report = nullptr)
        : to_file_(to_file), prefix_(prefix), report_(report)
    {
    }
    ~temp_output() { discard(); }
    temp_output(const temp_output&) = delete;
    temp_output& operator=(const temp_output&) = delete;

    // Creates the file. 0, or -1 after a message.
    int create();
    std::FILE* file() const { return file_; }
    // Whether the output goes straight into a FIFO or device as it is written.
    bool streaming() const { return streaming_; }
    // Replaces what was written so far with `data` (not while streaming).
    // 0, or -1 after "IO error".
    int content_replace(const std::vector<uint8_t>& data);
    // Makes the written data the target's. 0, or -1 after a message (the
    // temporary file is then removed).
    int commit();
    // Closes and removes the temporary file unless it was committed.
    void discard();

private:
    int replace_create(const std::string& target, const struct stat* existing);
    int copy_commit();
    void failed(int error) const;

    signal_cleanup cleanup_;
    std::string to_file_;
    std::string prefix_;
    output_failure_report report_ = nullptr;
    bool streaming_ = false;    // written straight into a FIFO or device
    std::string target_;        // what the rename replaces; empty when the output is copied
    std::string path_;          // the named temporary file beside target_
    std::FILE* file_ = nullptr;
};
