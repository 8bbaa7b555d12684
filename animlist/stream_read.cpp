/*
 * Turns short stdio reads into -1; bytes already consumed are not put back.
 */
#include "animlist/stream_read.h"

#include "common/byte_order.h"

int stream_read_be32(std::FILE* stream, uint32_t& value)
{
    uint8_t bytes[4];
    if (stream_read4(stream, bytes) != 0)
        return -1;
    // Reached only after a full read, so failure leaves value unchanged.
    value = be_read32(bytes);
    return 0;
}

int stream_read4(std::FILE* stream, uint8_t* bytes)
{
    return std::fread(bytes, 1, 4, stream) == 4 ? 0 : -1;
}

int stream_skip(std::FILE* stream, uint32_t n)
{
    // Reading, unlike fseek, notices a file that ends early.
    for (uint32_t i = 0; i < n; ++i)
        if (std::fgetc(stream) == EOF)
            return -1;
    return 0;
}
