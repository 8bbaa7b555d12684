// The pictures as a new folder of numbered PNG files (frame00000.png, ...)
// and timing.txt, a list ffmpeg's concat reader takes, with every picture's
// duration (and, as a comment, its ticks and the whole milliseconds that
// img2webp takes). The folder is made under a temporary name beside TO_FILE and
// renamed to it only once complete; a failed or interrupted run leaves no
// trace of it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class png_folder {
public:
    // At `ticks_per_second` (0: the ticks are milliseconds).
    png_folder(std::string to_folder, uint32_t ticks_per_second);
    ~png_folder() { discard(); }
    png_folder(const png_folder&) = delete;
    png_folder& operator=(const png_folder&) = delete;

    // Makes the temporary folder; TO_FILE must not exist, or be an empty
    // folder. 0, or -1 after a message.
    int create();
    // One picture, as its PNG chunks (png_chunks_encode), and its time. 0,
    // or -1 after a message.
    int picture(const std::vector<uint8_t>& chunks, uint64_t start_ticks, uint64_t ticks);
    // Writes timing.txt and gives the folder its name. 0, or -1 after a message.
    int commit(uint32_t width, uint32_t height);
    // Removes the temporary folder and what is in it, unless committed.
    void discard();

private:
    // The lines of one picture in timing.txt.
    std::string timing_entry(uint32_t index, uint64_t start_ticks, uint64_t ticks, bool last) const;

    std::string to_folder_;
    std::string folder_;  // the temporary folder, with its trailing slash
    std::string timing_;  // the lines of timing.txt after its head, but the last picture's
    uint64_t last_start_ = 0;  // the last picture's start and duration in ticks
    uint64_t last_ticks_ = 0;
    uint32_t ticks_per_second_ = 0;
    uint32_t pictures_ = 0;
    bool live_ = false;
};

// The name of picture number `index` in the folder.
std::string picture_name(uint32_t index);
