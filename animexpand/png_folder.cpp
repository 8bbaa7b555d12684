#include "animexpand/png_folder.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>

#include "animexpand/expand_report.h"
#include "common/error_report.h"
#include "common/fatal_signals.h"
#include "common/file_closer.h"

namespace {

// What the signal handler needs to remove the temporary folder, as plain
// data: the folder's name (with its slash) and how many pictures it holds.
char live_folder[4096];
volatile std::sig_atomic_t live_pictures = 0;
volatile std::sig_atomic_t folder_live = 0;

struct sigaction previous_actions[std::size(fatal_signals)];
bool installed[std::size(fatal_signals)];

constexpr char timing_name[] = "timing.txt";

// picture_name in async-signal-safe form: "frame" and at least five digits.
void name_into(char* out, const char* folder, uint32_t index)
{
    size_t n = std::strlen(folder);
    std::memcpy(out, folder, n);
    std::memcpy(out + n, "frame", 5);
    n += 5;
    char digits[10];
    int count = 0;
    do {
        digits[count++] = char('0' + index % 10);
        index /= 10;
    } while (index != 0);
    for (int pad = count; pad < 5; ++pad)
        out[n++] = '0';
    while (count > 0)
        out[n++] = digits[--count];
    std::memcpy(out + n, ".png", 5);
}

void folder_remove(const char* folder, uint32_t pictures)
{
    char path[sizeof live_folder + 32];
    for (uint32_t i = 0; i < pictures; ++i) {
        name_into(path, folder, i);
        unlink(path);
    }
    const size_t n = std::strlen(folder);
    std::memcpy(path, folder, n);
    std::memcpy(path + n, timing_name, sizeof timing_name);
    unlink(path);
    rmdir(folder);
}

void on_fatal_signal(int sig)
{
    // unlink and rmdir set errno, and the code this signal interrupted may be
    // about to read its own.
    const int saved_errno = errno;
    if (folder_live)
        folder_remove(live_folder, uint32_t(live_pictures));
    raise(sig);
    errno = saved_errno;
}

void handlers_install()
{
    fatal_handlers_install(on_fatal_signal, previous_actions, installed);
}

void handlers_remove()
{
    fatal_handlers_remove(previous_actions, installed);
}

constexpr uint8_t png_signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// Leaves errno at the first failure's.
bool write_close(std::FILE* f)
{
    const bool flushed = std::fflush(f) == 0;
    const int flush_errno = errno;
    const bool closed = std::fclose(f) == 0;
    if (!flushed)
        errno = flush_errno;
    return closed && flushed;
}

// When tick `ticks` begins, in whole units of 1 / `unit` second, truncated:
// a picture's duration in these units is the difference of two of them, so
// any run of pictures lasts what its ticks last, less than one unit short,
// however many there are (each cut on its own, 1/60 s pictures listed as
// 0.016 s ran 4 % fast). Truncated rather than rounded, every picture
// still shows at the exact moment its tick begins.
uint64_t tick_start(uint64_t ticks, uint64_t per_second, uint64_t unit)
{
    // In two parts, so that no product of a tick count overflows.
    return ticks / per_second * unit + ticks % per_second * unit / per_second;
}

// Microseconds as seconds with six decimals, as far as ffmpeg's concat
// reader reads them.
std::string seconds(uint64_t us)
{
    char text[40];
    std::snprintf(text, sizeof text, "%llu.%06llu", static_cast<unsigned long long>(us / 1000000),
                  static_cast<unsigned long long>(us % 1000000));
    return text;
}

}  // namespace

std::string picture_name(uint32_t index)
{
    char name[32];
    std::snprintf(name, sizeof name, "frame%05u.png", index);
    return name;
}

png_folder::png_folder(std::string to_folder, uint32_t ticks_per_second)
    : to_folder_(std::move(to_folder)), ticks_per_second_(ticks_per_second)
{
    while (to_folder_.size() > 1 && to_folder_.back() == '/')
        to_folder_.pop_back();
}

int png_folder::create()
{
    struct stat status {};
    if (lstat(to_folder_.c_str(), &status) == 0) {
        // Only an empty folder can be replaced by a rename.
        std::error_code error;
        if (!S_ISDIR(status.st_mode) || !std::filesystem::is_empty(to_folder_, error) || error) {
            if (error)
                write_failed(to_folder_, error.value());
            else
                write_refused(to_folder_, "it exists and is not an empty folder");
            return -1;
        }
    }
    const size_t slash = to_folder_.rfind('/');
    std::string name = (slash == std::string::npos ? std::string() : to_folder_.substr(0, slash + 1)) +
                       ".animexpand-XXXXXX";
    if (name.size() + 32 >= sizeof live_folder) {
        write_failed(to_folder_, ENAMETOOLONG);
        return -1;
    }
    signals_held held;
    if (mkdtemp(name.data()) == nullptr) {
        write_failed(to_folder_, errno);
        return -1;
    }
    // mkdtemp makes the folder for its owner alone; the result is an
    // ordinary folder.
    const mode_t mask = umask(0);
    umask(mask);
    if (chmod(name.c_str(), 0777 & ~mask) != 0) {
        const int error = errno;
        rmdir(name.c_str());
        write_failed(to_folder_, error);
        return -1;
    }
    folder_ = name + "/";
    std::memcpy(live_folder, folder_.c_str(), folder_.size() + 1);
    live_pictures = 0;
    folder_live = 1;
    live_ = true;
    handlers_install();
    return 0;
}

int png_folder::picture(const std::vector<uint8_t>& chunks, uint64_t start_ticks, uint64_t ticks)
{
    if (pictures_ == UINT32_MAX) {
        error_message("Too many frames");
        return -1;
    }
    const std::string name = picture_name(pictures_);
    std::FILE* f = nullptr;
    {
        // Counted before it exists, so that an interrupt removes it too.
        signals_held held;
        live_pictures = std::sig_atomic_t(pictures_ + 1);
        f = std::fopen((folder_ + name).c_str(), "wb");
        if (f != nullptr)
            ++pictures_;
    }
    if (f == nullptr) {
        write_failed(to_folder_ + "/" + name, errno);
        return -1;
    }
    const bool ok = std::fwrite(png_signature, 1, sizeof png_signature, f) == sizeof png_signature &&
                    std::fwrite(chunks.data(), 1, chunks.size(), f) == chunks.size();
    const int write_errno = errno;
    if (!write_close(f) || !ok) {
        write_failed(to_folder_ + "/" + name, ok ? errno : write_errno);
        return -1;
    }
    // The entry of the picture before goes into the list now that it is
    // known not to be the last.
    if (pictures_ > 1)
        timing_ += timing_entry(pictures_ - 2, last_start_, last_ticks_, false);
    last_start_ = start_ticks;
    last_ticks_ = ticks;
    return 0;
}

std::string png_folder::timing_entry(uint32_t index, uint64_t start_ticks, uint64_t ticks, bool last) const
{
    // At 0 ticks per second the ticks are milliseconds, as libmng takes them.
    const uint64_t per_second = ticks_per_second_ == 0 ? 1000 : ticks_per_second_;
    const uint64_t end_ticks = start_ticks + ticks;
    // ffmpeg's concat reader ends a video one tick after its last picture
    // starts: a last picture of several ticks is listed for all but its last
    // tick, then again for that one.
    const uint64_t listed_end = last && ticks > 1 ? end_ticks - 1 : end_ticks;
    const uint64_t start_us = tick_start(start_ticks, per_second, 1000000);
    const uint64_t start_ms = tick_start(start_ticks, per_second, 1000);
    const std::string name = picture_name(index);
    // Each picture's reader gets one tick as its time base: by default it
    // has 1/25 s, and the concat reader puts every picture on that grid.
    const std::string time_base = "\noption framerate " + std::to_string(per_second);
    std::string entry = "file " + name + time_base + "\nduration " +
                        seconds(tick_start(listed_end, per_second, 1000000) - start_us) + "\n# ticks " +
                        std::to_string(start_ticks) + " " + std::to_string(ticks) + " ms " + std::to_string(start_ms) +
                        " " + std::to_string(tick_start(end_ticks, per_second, 1000) - start_ms) + "\n";
    if (listed_end != end_ticks)
        entry += "file " + name + time_base + "\nduration " +
                 seconds(tick_start(end_ticks, per_second, 1000000) - tick_start(listed_end, per_second, 1000000)) +
                 "\n# its last tick again, for ffmpeg\n";
    return entry;
}

int png_folder::commit(uint32_t width, uint32_t height)
{
    std::FILE* f = std::fopen((folder_ + timing_name).c_str(), "wb");
    if (f == nullptr) {
        write_failed(to_folder_ + "/" + timing_name, errno);
        return -1;
    }
    const std::string head = "ffconcat version 1.0\n# " + std::to_string(pictures_) + " frames of " +
                             std::to_string(width) + "x" + std::to_string(height) + ", " +
                             std::to_string(ticks_per_second_) +
                             " ticks per second; for each: its file, a tick as its time base, its duration in seconds, its "
                             "start and duration in ticks and in whole milliseconds\n";
    if (pictures_ > 0)
        timing_ += timing_entry(pictures_ - 1, last_start_, last_ticks_, true);
    const bool ok = std::fwrite(head.data(), 1, head.size(), f) == head.size() &&
                    std::fwrite(timing_.data(), 1, timing_.size(), f) == timing_.size();
    const int write_errno = errno;
    if (!write_close(f) || !ok) {
        write_failed(to_folder_ + "/" + timing_name, ok ? errno : write_errno);
        return -1;
    }
    signals_held held;
    if (std::rename(folder_.substr(0, folder_.size() - 1).c_str(), to_folder_.c_str()) != 0) {
        write_failed(to_folder_, errno);
        return -1;
    }
    folder_live = 0;
    live_ = false;
    handlers_remove();
    return 0;
}

void png_folder::discard()
{
    if (!live_)
        return;
    signals_held held;
    folder_remove(folder_.c_str(), pictures_);
    folder_live = 0;
    live_ = false;
    handlers_remove();
}
