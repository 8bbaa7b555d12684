#include "animpress/atomic_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iterator>
#include <memory>

#include "common/error_report.h"
#include "common/fatal_signals.h"

namespace {

// The signal handler needs the temporary file's name as plain data that stays
// valid while the file exists.
volatile std::sig_atomic_t temp_live = 0;
const char* volatile temp_name = nullptr;

static_assert(std::size(fatal_signals) == signal_cleanup::signal_count);

void on_fatal_signal(int sig)
{
    if (temp_live)
        unlink(temp_name);
    // SA_RESETHAND has put back the default action; the signal is blocked until
    // this handler returns and then ends the process as it would have.
    raise(sig);
}

// The folder part of a path, with its slash ("" for a bare name).
std::string folder_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The name a write to `name` would create when it is a symbolic link to
// nothing yet: the end of the chain of links. `name` itself otherwise.
std::string dangling_end(const std::string& name)
{
    constexpr int links_max = 40;  // as the kernel's own limit
    std::string at = name;
    for (int depth = 0; depth < links_max; ++depth) {
        struct stat status {};
        if (lstat(at.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return at;
        std::string text(size_t(status.st_size) + 1, '\0');
        const ssize_t n = readlink(at.c_str(), text.data(), text.size());
        if (n <= 0 || size_t(n) >= text.size())
            return name;
        text.resize(size_t(n));
        at = text[0] == '/' ? text : folder_of(at) + text;
    }
    return name;
}

// The mode a newly created file gets.
mode_t new_file_mode()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Flushes f (and with `sync` puts its data on disk), then closes it; false
// when any step failed.
bool finish(std::FILE* f, bool sync)
{
    const bool flushed = std::fflush(f) == 0 && (!sync || fsync(fileno(f)) == 0);
    const bool closed = std::fclose(f) == 0;
    return flushed && closed;
}

// Copies what `from` holds from its start into `to`; false on a read or write error.
bool copy_stream(std::FILE* from, std::FILE* to)
{
    if (std::fseek(from, 0, SEEK_SET) != 0)
        return false;
    char buffer[1 << 16];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, from)) != 0)
        if (std::fwrite(buffer, 1, n, to) != n)
            return false;
    return std::ferror(from) == 0;
}

}  // namespace

signal_cleanup::signal_cleanup()
{
    fatal_handlers_install(on_fatal_signal, previous_, installed_);
}

signal_cleanup::~signal_cleanup()
{
    fatal_handlers_remove(previous_, installed_);
}

int temp_output::create()
{
    // Opening "" for writing fails; nothing may be created in its stead.
    if (to_file_.empty() || to_file_.back() == '/') {
        io_error();
        return -1;
    }
    struct stat status {};
    if (stat(to_file_.c_str(), &status) != 0)
        return replace_create(dangling_end(to_file_), nullptr);
    // An existing TO_FILE that could not be opened for writing is not replaced.
    if (S_ISDIR(status.st_mode) || faccessat(AT_FDCWD, to_file_.c_str(), W_OK, AT_EACCESS) != 0) {
        io_error();
        return -1;
    }
    // A FIFO or device has no content to keep: it is written as it goes, so a
    // reader sees the output at once and an end of file when the run fails.
    if (!S_ISREG(status.st_mode)) {
        streaming_ = true;
        file_ = std::fopen(to_file_.c_str(), "wb");
        if (file_ == nullptr) {
            io_error();
            return -1;
        }
        return 0;
    }
    if (status.st_nlink == 1) {
        std::unique_ptr<char, decltype(&std::free)> real(realpath(to_file_.c_str(), nullptr), &std::free);
        if (real && replace_create(real.get(), &status) == 0)
            return 0;
    }
    file_ = std::tmpfile();
    if (file_ == nullptr) {
        io_error();
        return -1;
    }
    return 0;
}

// The named temporary file beside `target`, with the mode and owner that
// `existing` (the file it replaces, or null) has. -1 without a message when
// an existing file is better copied into; after "IO error" otherwise.
int temp_output::replace_create(const std::string& target, const struct stat* existing)
{
    // A short name of its own, so that a target name near the length limit fits.
    path_ = folder_of(target) + ".animpress-XXXXXX";
    int fd = -1;
    {
        signals_held held;
        fd = mkstemp(path_.data());
        if (fd >= 0) {
            temp_name = path_.c_str();
            temp_live = 1;
        }
    }
    bool usable = fd >= 0 && fchmod(fd, existing ? existing->st_mode & 07777 : new_file_mode()) == 0;
    if (usable && existing) {
        struct stat made {};
        usable = fstat(fd, &made) == 0 &&
                 ((made.st_uid == existing->st_uid && made.st_gid == existing->st_gid) ||
                  fchown(fd, existing->st_uid, existing->st_gid) == 0);
    }
    if (usable)
        file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
        if (fd >= 0)
            close(fd);
        discard();
        if (existing)
            return -1;
        io_error();
        return -1;
    }
    target_ = target;
    return 0;
}

int temp_output::commit()
{
    if (target_.empty() && !streaming_)
        return copy_commit();
    std::FILE* f = file_;
    file_ = nullptr;
    if (!finish(f, !streaming_)) {
        io_error();
        return -1;
    }
    if (streaming_)
        return 0;
    signals_held held;
    if (std::rename(path_.c_str(), target_.c_str()) != 0) {
        io_error();
        return -1;
    }
    temp_live = 0;
    return 0;
}

// Writes the gathered output into TO_FILE as opening it for writing would:
// into the same file, with its links and owner.
int temp_output::copy_commit()
{
    std::unique_ptr<std::FILE, decltype(&std::fclose)> gathered(file_, &std::fclose);
    file_ = nullptr;
    if (std::fflush(gathered.get()) != 0) {
        io_error();
        return -1;
    }
    std::FILE* to = std::fopen(to_file_.c_str(), "wb");
    if (to == nullptr) {
        io_error();
        return -1;
    }
    const bool copied = copy_stream(gathered.get(), to);
    if (!finish(to, true) || !copied) {
        io_error();
        return -1;
    }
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
