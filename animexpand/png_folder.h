// The pictures as a new folder of numbered PNG files (frame00000.png, ...)
// and timing.txt, a list ffmpeg's concat reader takes, with every picture's
// duration. The folder is made under a temporary name beside TO_FILE and
// renamed to it only once complete; a failed or interrupted run leaves no
// trace of it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class png_folder {
public:
    explicit png_folder(std::string to_folder);
    ~png_folder() { discard(); }
    png_folder(const png_folder&) = delete;
    png_folder& operator=(const png_folder&) = delete;

    // Makes the temporary folder; TO_FILE must not exist, or be an empty
    // folder. 0, or -1 after a message.
    int create();
    // One picture, as its PNG chunks (png_chunks_encode), and its time. 0,
    // or -1 after a message.
    int picture(const std::vector<uint8_t>& chunks, uint64_t start_ticks, uint64_t ticks, uint64_t ms);
    // Writes timing.txt and gives the folder its name. 0, or -1 after a message.
    int commit(uint32_t width, uint32_t height, uint32_t ticks_per_second);
    // Removes the temporary folder and what is in it, unless committed.
    void discard();

private:
    std::string to_folder_;
    std::string folder_;  // the temporary folder, with its trailing slash
    std::string timing_;  // the lines of timing.txt after its head
    uint32_t pictures_ = 0;
    bool live_ = false;
};

// The name of picture number `index` in the folder.
std::string picture_name(uint32_t index);
