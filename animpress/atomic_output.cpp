#include "animpress/atomic_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iterator>
#include <memory>

#include "common/error_report.h"

namespace {

// The signal handler needs the temporary file's name as plain data that stays
// valid while the file exists.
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

}  // namespace

signal_cleanup::signal_cleanup()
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

signal_cleanup::~signal_cleanup()
{
    for (size_t i = 0; i < std::size(fatal_signals); ++i)
        if (installed_[i])
            sigaction(fatal_signals[i], &previous_[i], nullptr);
}

temp_output::temp_output(const std::string& to_file) : target_(output_target(to_file)), path_(target_ + ".XXXXXX") {}

int temp_output::create()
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

int temp_output::commit()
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

void temp_output::discard()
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
