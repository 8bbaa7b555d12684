#include "animlist/file_walk.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>

#include "animlist/chunk_print.h"
#include "animlist/stream_read.h"
#include "common/file_closer.h"

namespace {

constexpr int64_t signature_size = 8;
constexpr int64_t framing_size = 12;  // length, type and CRC around the data

}  // namespace

int file_list(const char* name)
{
    struct stat status;
    if (stat(name, &status) != 0)
        return -1;
    std::unique_ptr<std::FILE, file_closer> stream(std::fopen(name, "rb"));
    if (!stream)
        return -1;

    // 64 bits, so that neither a file beyond 2 GiB nor a length field near
    // 4 GiB can wrap the count.
    int64_t chunk_remaining = int64_t(status.st_size) - signature_size;
    if (stream_skip(stream.get(), uint32_t(signature_size)) != 0)
        return -1;

    while (chunk_remaining > 0) {
        uint32_t length = 0;
        uint8_t type[4];
        if (stream_read_be32(stream.get(), length) != 0 || stream_read4(stream.get(), type) != 0)
            return -1;
        // A corrupt length must not become a huge allocation: the data has to
        // lie inside the file. The CRC is not required to, so that a file cut
        // inside its last CRC still lists that chunk before failing.
        if (int64_t(length) > chunk_remaining - 8)
            return -1;
        if (length != 0) {
            std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[length]);
            if (!data)
                return -1;
            if (std::fread(data.get(), 1, length, stream.get()) != length)
                return -1;
            chunk_print(type, data.get(), length);
        } else {
            chunk_print(type, nullptr, 0);
        }
        uint8_t crc[4];
        if (stream_read4(stream.get(), crc) != 0)
            return -1;
        chunk_remaining -= int64_t(length) + framing_size;
    }
    return chunk_remaining == 0 ? 0 : -1;
}
