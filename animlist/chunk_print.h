// One listing line per chunk: type, length and the decoded fields of the
// chunk types this system writes with fields.
#pragma once
#include <cstdint>

// Prints the line for one chunk on standard output. `type` is the 4 type
// bytes as stored; `data` holds `length` bytes and is null when length is 0.
// Nothing outside the data is read, however short the chunk.
void chunk_print(const uint8_t* type, const uint8_t* data, uint32_t length);
