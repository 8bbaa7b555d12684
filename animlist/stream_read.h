// The reads the lister's file walk needs: nothing here checks what it reads.
#pragma once
#include <cstdint>
#include <cstdio>

// Reads 4 bytes as an unsigned big-endian number. 0, or -1 on a short read.
int stream_read_be32(std::FILE* stream, uint32_t& value);

// Reads 4 bytes as they are. 0, or -1 on a short read.
int stream_read4(std::FILE* stream, uint8_t* bytes);

// Reads and drops n bytes one at a time. 0, or -1 at the first missing byte.
int stream_skip(std::FILE* stream, uint32_t n);
