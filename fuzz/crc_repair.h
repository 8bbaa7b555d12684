// Mutations almost always break a chunk's CRC, and a file with a bad CRC
// never gets past the chunk reader. With this repair applied (chosen by a bit
// of the option byte) the mutated chunks reach the decoder and the encoder.
#pragma once
#include <cstdint>
#include <vector>

#include <zlib.h>

// Rewrites the stored CRC of every whole chunk after the 8-byte signature.
inline void crc_repair(std::vector<uint8_t>& file)
{
    size_t at = 8;
    while (at + 12 <= file.size()) {
        const uint64_t length = uint64_t(file[at]) << 24 | uint64_t(file[at + 1]) << 16 |
                                uint64_t(file[at + 2]) << 8 | file[at + 3];
        if (length > file.size() - at - 12)
            return;
        const uint32_t crc = uint32_t(crc32(0L, file.data() + at + 4, uInt(length + 4)));
        uint8_t* stored = file.data() + at + 8 + length;
        stored[0] = uint8_t(crc >> 24);
        stored[1] = uint8_t(crc >> 16);
        stored[2] = uint8_t(crc >> 8);
        stored[3] = uint8_t(crc);
        at += 12 + length;
    }
}
