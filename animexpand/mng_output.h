// The pictures as an MNG-VLC file that animpress reads without options: an
// MHDR of simplicity profile 65, each picture one 8-bit RGB PNG of the frame
// size, and a FRAM wherever a picture's delay differs from the one before.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct mng_writer {
    std::FILE* out = nullptr;
    std::string path;  // TO_FILE, named in a failure's line
    uint64_t written = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t delay = 1;  // the default delay in force: without a FRAM, one tick
};

// Signature and MHDR into `out`, which holds `path`. 0, or -1 after a message.
int mng_begin(mng_writer& writer, std::FILE* out, const std::string& path, uint32_t width, uint32_t height, uint32_t ticks_per_second);

// One picture, as its PNG chunks (png_chunks_encode), shown for `ticks`.
// 0, or -1 after a message.
int mng_picture(mng_writer& writer, const std::vector<uint8_t>& chunks, uint64_t ticks);

// MEND. 0, or -1 after a message.
int mng_end(mng_writer& writer);
