// Big-endian field helpers. Every multi-byte field in an MNG file is big-endian
// and is read or written byte by byte, so unaligned fields need no care.
#pragma once
#include <cstdint>

inline uint32_t be_read32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline uint16_t be_read16(const uint8_t* p)
{
    return uint16_t((p[0] << 8) | p[1]);
}

inline void be_write32(uint8_t* p, uint32_t value)
{
    p[0] = uint8_t(value >> 24);
    p[1] = uint8_t(value >> 16);
    p[2] = uint8_t(value >> 8);
    p[3] = uint8_t(value);
}

inline void be_write16(uint8_t* p, uint32_t value)
{
    p[0] = uint8_t(value >> 8);
    p[1] = uint8_t(value);
}
