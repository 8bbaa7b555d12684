#include "common/atomic_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
    // The interrupted code may be about to read errno.
    const int saved_errno = errno;
    if (temp_live)
        unlink(temp_name);
    // SA_RESETHAND has put back the default action; the signal is blocked until
    // this handler returns and then ends the process as it would have.
    raise(sig);
    errno = saved_errno;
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
    // The reason the caller reports is the first step's.
    const int flush_errno = errno;
    const bool closed = std::fclose(f) == 0;
    if (!flushed)
        errno = flush_errno;
    return flushed && closed;
}

// A descriptor that closes itself.
struct file_descriptor {
    int fd = -1;
    explicit file_descriptor(int given) : fd(given) {}
    ~file_descriptor()
    {
        if (fd >= 0)
            close(fd);
    }
    file_descriptor(const file_descriptor&) = delete;
    file_descriptor& operator=(const file_descriptor&) = delete;
};

// Copies bytes [from, to) of `source` to the same place in `target`; false
// on a read or write error (a short read included: the gathered file holds
// every byte it was given).
bool copy_range(int source, int target, off_t from, off_t to)
{
    char buffer[1 << 16];
    for (off_t at = from; at < to;) {
        const size_t want = size_t(std::min<off_t>(to - at, off_t(sizeof buffer)));
        const ssize_t got = pread(source, buffer, want, at);
        if (got <= 0) {
            if (got < 0 && errno == EINTR)
                continue;
            return false;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = pwrite(target, buffer + done, size_t(got - done), at + done);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return false;
            done += put;
        }
        at += got;
    }
    return true;
}

// Room for `size` bytes from the start of fd, holes of the old file filled,
// so that the writes that follow cannot meet a full disk or quota. True when
// it is there, or when the filesystem cannot take room beforehand (the
// writes then find out; those past the old end can still be undone).
bool room_taken(int fd, off_t size)
{
    if (size == 0)
        return true;
    int result = 0;
    while ((result = fallocate(fd, 0, 0, size)) != 0 && errno == EINTR) {
    }
    return result == 0 || errno == EOPNOTSUPP || errno == ENOSYS;
}

// Puts back the old size after a failure that wrote nothing before it: the
// old bytes are all still there. False when even that failed.
bool size_restore(int fd, off_t old_size)
{
    struct stat now {};
    return fstat(fd, &now) == 0 && (now.st_size == old_size || ftruncate(fd, old_size) == 0);
}

// Writes all `size` bytes of `from` into the regular file `to`, so that any
// failure before its old bytes are overwritten leaves it as it was: the room
// is taken first, then the part past the old end is written (a failure cuts
// the file back to its old size), and only then are the old bytes
// overwritten in place, which on a filesystem that overwrites in place needs
// no new room. The fatal signals must be held. False on a failure.
bool copy_over(int from, off_t size, int to)
{
    struct stat old {};
    if (fstat(to, &old) != 0 || !S_ISREG(old.st_mode))
        return false;
    const off_t old_size = old.st_size;
    if (!room_taken(to, size) || (size > old_size && !copy_range(from, to, old_size, size))) {
        const int error = errno;
        size_restore(to, old_size);
        errno = error;
        return false;
    }
    // From here a failure leaves old and new bytes mixed: nothing keeps the
    // old ones any more.
    return copy_range(from, to, 0, std::min(old_size, size)) && (size >= old_size || ftruncate(to, size) == 0) &&
           fsync(to) == 0;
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

void temp_output::failed(int error) const
{
    if (report_ != nullptr)
        report_(to_file_, error);
    else
        io_error();
}

int temp_output::create()
{
    // Opening "" for writing fails; nothing may be created in its stead.
    if (to_file_.empty() || to_file_.back() == '/') {
        failed(to_file_.empty() ? ENOENT : EISDIR);
        return -1;
    }
    struct stat status {};
    if (stat(to_file_.c_str(), &status) != 0)
        return replace_create(dangling_end(to_file_), nullptr);
    // An existing TO_FILE that could not be opened for writing is not replaced.
    if (S_ISDIR(status.st_mode)) {
        failed(EISDIR);
        return -1;
    }
    if (faccessat(AT_FDCWD, to_file_.c_str(), W_OK, AT_EACCESS) != 0) {
        failed(errno);
        return -1;
    }
    // A FIFO or device has no content to keep: it is written as it goes, so a
    // reader sees the output at once and an end of file when the run fails.
    if (!S_ISREG(status.st_mode)) {
        streaming_ = true;
        file_ = std::fopen(to_file_.c_str(), "wb");
        if (file_ == nullptr) {
            failed(errno);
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
        failed(errno);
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
    path_ = folder_of(target) + prefix_ + "XXXXXX";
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
        const int error = errno;
        if (fd >= 0)
            close(fd);
        discard();
        if (existing)
            return -1;
        failed(error);
        return -1;
    }
    target_ = target;
    return 0;
}

int temp_output::content_replace(const std::vector<uint8_t>& data)
{
    if (streaming_ || file_ == nullptr || std::fflush(file_) != 0 || ftruncate(fileno(file_), 0) != 0 ||
        std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(data.data(), 1, data.size(), file_) != data.size()) {
        failed(errno);
        return -1;
    }
    return 0;
}

int temp_output::commit()
{
    if (target_.empty() && !streaming_)
        return copy_commit();
    std::FILE* f = file_;
    file_ = nullptr;
    if (!finish(f, !streaming_)) {
        failed(errno);
        return -1;
    }
    if (streaming_)
        return 0;
    signals_held held;
    if (std::rename(path_.c_str(), target_.c_str()) != 0) {
        failed(errno);
        return -1;
    }
    temp_live = 0;
    return 0;
}

// Writes the gathered output into TO_FILE as opening it for writing would:
// into the same file, with its links and owner; a failure leaves it as it was
// wherever that can be undone (see copy_over).
int temp_output::copy_commit()
{
    std::unique_ptr<std::FILE, decltype(&std::fclose)> gathered(file_, &std::fclose);
    file_ = nullptr;
    struct stat made {};
    if (std::fflush(gathered.get()) != 0 || fstat(fileno(gathered.get()), &made) != 0) {
        failed(errno);
        return -1;
    }
    bool copied = false;
    int error = 0;
    {
        // No signal may end the run while TO_FILE holds part of the new
        // bytes. One that came (SIGXFSZ from the room taken past the size
        // limit among them) ends it here, with TO_FILE whole again and before
        // a message, as it would have ended a plain write.
        signals_held held;
        const file_descriptor to(open(to_file_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
        copied = to.fd >= 0 && copy_over(fileno(gathered.get()), made.st_size, to.fd);
        error = errno;
    }
    if (!copied) {
        failed(error);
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
