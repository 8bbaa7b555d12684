// MNG signature and chunk framing (length, type, data, CRC-32) over stdio streams.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

inline constexpr std::array<uint8_t, 8> mng_signature = {0x8A, 0x4D, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// Reads one chunk; data.size() is its length. 0, or -1 after a message
// ("IO error", "Low memory", "Invalid CRC").
int chunk_read(std::FILE* in, std::vector<uint8_t>& data, uint32_t& type);

// chunk_read in two steps, for a reader that checks the CRC of a large chunk
// on another thread: the chunk with the CRC the file stores for it, then the
// check (any thread). Each 0, or -1 after a message ("Invalid CRC" for the check).
int chunk_read_unchecked(std::FILE* in, std::vector<uint8_t>& data, uint32_t& type, uint32_t& stored_crc);
int chunk_crc_check(uint32_t type, const std::vector<uint8_t>& data, uint32_t stored_crc);

// Writes one chunk and adds length + 12 to written. 0, or -1 after "IO error".
int chunk_write(std::FILE* out, uint64_t& written, uint32_t type, const uint8_t* data, uint32_t length);

inline int chunk_write(std::FILE* out, uint64_t& written, uint32_t type, const std::vector<uint8_t>& data)
{
    return chunk_write(out, written, type, data.data(), uint32_t(data.size()));
}

// 0 when the next 8 bytes are the MNG signature; -1 after "IO error" or "Invalid signature".
int signature_read(std::FILE* in);

// Writes the signature and adds 8 to written. 0, or -1 after "IO error".
int signature_write(std::FILE* out, uint64_t& written);
