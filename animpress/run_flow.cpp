#include "animpress/run_flow.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "animpress/encode/conversion_pass.h"
#include "animpress/scroll/analysis_pass.h"
#include "common/error_report.h"

namespace {

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

// The output is written to a temporary file beside the target and renamed over
// it only once complete, so a failed or interrupted run never leaves a damaged
// TO_FILE, and FROM_FILE may be TO_FILE. The signal handler needs the name as
// plain data that stays valid while the file exists.
volatile std::sig_atomic_t temp_live = 0;
const char* volatile temp_name = nullptr;

constexpr int fatal_signals[] = {SIGHUP, SIGINT, SIGTERM};

void on_fatal_signal(int sig)
{
    if (temp_live)
        unlink(temp_name);
    // SA_RESETHAND has put back the default action; the signal is blocked until
    // this handler returns and then ends the process as it would have.
    raise(sig);
}

// Installs the clean-up handler for the life of one conversion and restores
// what was there before. A signal that was ignored stays ignored.
class signal_cleanup {
public:
    signal_cleanup()
    {
        for (size_t i = 0; i < std::size(fatal_signals); ++i) {
            struct sigaction action {};
            action.sa_handler = on_fatal_signal;
            sigemptyset(&action.sa_mask);
            for (int sig : fatal_signals)
                sigaddset(&action.sa_mask, sig);
            action.sa_flags = SA_RESETHAND;
            installed_[i] = sigaction(fatal_signals[i], nullptr, &previous_[i]) == 0 &&
                            previous_[i].sa_handler != SIG_IGN &&
                            sigaction(fatal_signals[i], &action, nullptr) == 0;
        }
    }
    ~signal_cleanup()
    {
        for (size_t i = 0; i < std::size(fatal_signals); ++i)
            if (installed_[i])
                sigaction(fatal_signals[i], &previous_[i], nullptr);
    }
    signal_cleanup(const signal_cleanup&) = delete;
    signal_cleanup& operator=(const signal_cleanup&) = delete;

private:
    struct sigaction previous_[std::size(fatal_signals)] {};
    bool installed_[std::size(fatal_signals)] {};
};

// Holds the fatal signals back while the temporary file is created or removed,
// so the handler never sees a name that is half made or already gone.
class signals_held {
public:
    signals_held()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : fatal_signals)
            sigaddset(&set, sig);
        sigprocmask(SIG_BLOCK, &set, &previous_);
    }
    ~signals_held() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    signals_held(const signals_held&) = delete;
    signals_held& operator=(const signals_held&) = delete;

private:
    sigset_t previous_;
};

// Writing "through" TO_FILE must reach the file a symbolic link names, as
// opening it for writing would, rather than replace the link.
std::string output_target(const std::string& to_file)
{
    struct stat link_status {};
    if (lstat(to_file.c_str(), &link_status) == 0 && S_ISLNK(link_status.st_mode)) {
        std::unique_ptr<char, decltype(&std::free)> real(realpath(to_file.c_str(), nullptr), &std::free);
        if (real)
            return real.get();
    }
    return to_file;
}

// The mode the replaced file had, or what a newly created file would get.
mode_t output_mode(const std::string& target)
{
    struct stat status {};
    if (stat(target.c_str(), &status) == 0)
        return status.st_mode & 07777;
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// An existing TO_FILE that could not be opened for writing is not replaced.
bool output_allowed(const std::string& target)
{
    struct stat status {};
    if (stat(target.c_str(), &status) != 0)
        return true;
    return !S_ISDIR(status.st_mode) && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0;
}

class temp_output {
public:
    explicit temp_output(const std::string& target) : target_(target), path_(target + ".XXXXXX") {}
    ~temp_output() { discard(); }
    temp_output(const temp_output&) = delete;
    temp_output& operator=(const temp_output&) = delete;

    // Creates the file. 0, or -1 after a message.
    int create()
    {
        const mode_t mode = output_mode(target_);
        if (!output_allowed(target_)) {
            io_error();
            return -1;
        }
        int fd = -1;
        {
            signals_held held;
            fd = mkstemp(path_.data());
            if (fd >= 0) {
                temp_name = path_.c_str();
                temp_live = 1;
            }
        }
        if (fd < 0) {
            io_error();
            return -1;
        }
        if (fchmod(fd, mode) != 0) {
            close(fd);
            io_error();
            return -1;
        }
        file_ = fdopen(fd, "wb");
        if (file_ == nullptr) {
            close(fd);
            io_error();
            return -1;
        }
        return 0;
    }

    std::FILE* file() const { return file_; }

    // Makes the written data the target's. 0, or -1 after a message (the
    // temporary file is then removed).
    int commit()
    {
        std::FILE* f = file_;
        file_ = nullptr;
        const bool flushed = std::fflush(f) == 0 && fsync(fileno(f)) == 0;
        const bool closed = std::fclose(f) == 0;
        if (!flushed || !closed) {
            io_error();
            return -1;
        }
        signals_held held;
        if (std::rename(path_.c_str(), target_.c_str()) != 0) {
            io_error();
            return -1;
        }
        temp_live = 0;
        return 0;
    }

    // Closes and removes the temporary file unless it was committed.
    void discard()
    {
        if (file_ != nullptr) {
            std::fclose(file_);
            file_ = nullptr;
        }
        signals_held held;
        if (temp_live) {
            unlink(path_.c_str());
            temp_live = 0;
        }
    }

private:
    std::string target_;
    std::string path_;
    std::FILE* file_ = nullptr;
};

}  // namespace

int run_analysis(const run_options& options, const std::string& from_file, scroll_plan& plan)
{
    file_ptr in(std::fopen(from_file.c_str(), "rb"));
    if (!in) {
        io_error();
        return -1;
    }
    return analyze_file(options, in.get(), plan);
}

int run_conversion(const run_options& options, const std::string& from_file, const std::string& to_file,
                   const scroll_plan* plan)
{
    file_ptr in(std::fopen(from_file.c_str(), "rb"));
    if (!in) {
        io_error();
        return -1;
    }
    signal_cleanup cleanup;
    temp_output out(output_target(to_file));
    if (out.create() != 0)
        return -1;
    uint64_t written = 0;
    uint32_t frame_count = 0;
    const int result = convert_file(options, in.get(), out.file(), written, frame_count, plan);
    in.reset();
    if (result != 0)
        return -1;
    return out.commit();
}

int animpress_main(int argc, const char* const* argv)
{
    command_line line;
    if (options_parse(argc, argv, line) != 0)
        usage();

    scroll_plan plan;
    if (line.options.scroll && run_analysis(line.options, line.from_file, plan) != 0) {
        std::fprintf(stderr, "Error analyzing %s\n", line.from_file.c_str());
        return 1;
    }
    if (run_conversion(line.options, line.from_file, line.to_file, line.options.scroll ? &plan : nullptr) != 0) {
        std::fprintf(stderr, "Error converting %s in %s\n", line.from_file.c_str(), line.to_file.c_str());
        return 1;
    }
    return 0;
}
