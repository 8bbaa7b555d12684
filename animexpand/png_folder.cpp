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

#include "common/error_report.h"
#include "common/fatal_signals.h"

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

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

constexpr uint8_t png_signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

bool write_close(std::FILE* f)
{
    const bool flushed = std::fflush(f) == 0;
    return std::fclose(f) == 0 && flushed;
}

// A duration in milliseconds as seconds with three decimals.
std::string seconds(uint64_t ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%llu.%03llu", static_cast<unsigned long long>(ms / 1000),
                  static_cast<unsigned long long>(ms % 1000));
    return text;
}

}  // namespace

std::string picture_name(uint32_t index)
{
    char name[32];
    std::snprintf(name, sizeof name, "frame%05u.png", index);
    return name;
}

png_folder::png_folder(std::string to_folder) : to_folder_(std::move(to_folder))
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
            error_message("TO_FILE exists and is not an empty folder");
            return -1;
        }
    }
    const size_t slash = to_folder_.rfind('/');
    std::string name = (slash == std::string::npos ? std::string() : to_folder_.substr(0, slash + 1)) +
                       ".animexpand-XXXXXX";
    if (name.size() + 32 >= sizeof live_folder) {
        io_error();
        return -1;
    }
    signals_held held;
    if (mkdtemp(name.data()) == nullptr) {
        io_error();
        return -1;
    }
    // mkdtemp makes the folder for its owner alone; the result is an
    // ordinary folder.
    const mode_t mask = umask(0);
    umask(mask);
    if (chmod(name.c_str(), 0777 & ~mask) != 0) {
        rmdir(name.c_str());
        io_error();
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

int png_folder::picture(const std::vector<uint8_t>& chunks, uint64_t start_ticks, uint64_t ticks, uint64_t ms)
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
        io_error();
        return -1;
    }
    const bool ok = std::fwrite(png_signature, 1, sizeof png_signature, f) == sizeof png_signature &&
                    std::fwrite(chunks.data(), 1, chunks.size(), f) == chunks.size();
    if (!write_close(f) || !ok) {
        io_error();
        return -1;
    }
    timing_ += "file " + name + "\nduration " + seconds(ms) + "\n# ticks " + std::to_string(start_ticks) + " " +
               std::to_string(ticks) + "\n";
    return 0;
}

int png_folder::commit(uint32_t width, uint32_t height, uint32_t ticks_per_second)
{
    std::FILE* f = std::fopen((folder_ + timing_name).c_str(), "wb");
    if (f == nullptr) {
        io_error();
        return -1;
    }
    const std::string head = "ffconcat version 1.0\n# " + std::to_string(pictures_) + " frames of " +
                             std::to_string(width) + "x" + std::to_string(height) + ", " +
                             std::to_string(ticks_per_second) +
                             " ticks per second; for each: its file, its duration in seconds as libmng shows it, "
                             "its start and duration in ticks\n";
    const bool ok = std::fwrite(head.data(), 1, head.size(), f) == head.size() &&
                    std::fwrite(timing_.data(), 1, timing_.size(), f) == timing_.size();
    if (!write_close(f) || !ok) {
        io_error();
        return -1;
    }
    signals_held held;
    if (std::rename(folder_.substr(0, folder_.size() - 1).c_str(), to_folder_.c_str()) != 0) {
        io_error();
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
