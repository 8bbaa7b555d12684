// Walks the chunks of an MNG file held in memory, checking each length and CRC.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace mngplay {

constexpr uint32_t chunk_code(const char (&name)[5])
{
    return (uint32_t(uint8_t(name[0])) << 24) | (uint32_t(uint8_t(name[1])) << 16) |
           (uint32_t(uint8_t(name[2])) << 8) | uint32_t(uint8_t(name[3]));
}

inline uint32_t get32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

inline int32_t get_signed32(const uint8_t* p)
{
    return int32_t(get32(p));
}

inline uint32_t get16(const uint8_t* p)
{
    return (uint32_t(p[0]) << 8) | p[1];
}

struct raw_chunk {
    uint32_t type = 0;
    const uint8_t* data = nullptr;
    uint32_t length = 0;
};

struct chunk_walker {
    const std::vector<uint8_t>* file = nullptr;
    size_t at = 0;  // where the next chunk starts
};

// The chunk's type as text, for messages.
std::string chunk_name(uint32_t type);

// Lower-case first letter: a chunk a decoder may skip.
inline bool ancillary(uint32_t type)
{
    return (type & 0x20000000u) != 0;
}

// Reads the next chunk. 0, or -1 with `error` set.
int chunk_next(chunk_walker& walker, raw_chunk& chunk, std::string& error);

}  // namespace mngplay
