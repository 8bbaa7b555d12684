/*
 * Steps through the chunks of a file in memory, refusing bad lengths and CRCs. The walker moves
 * only on success, and chunk.data points into the file's vector, which must stay unchanged while
 * the chunk is in use.
 */
#include "player/chunk_walk.h"

#include <zlib.h>

namespace mngplay {

std::string chunk_name(uint32_t type)
{
    std::string name;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((type >> shift) & 0xff);
        name += (c >= 32 && c < 127) ? c : '?';
    }
    return name;
}

int chunk_next(chunk_walker& walker, raw_chunk& chunk, std::string& error)
{
    const std::vector<uint8_t>& file = *walker.file;
    if (file.size() - walker.at < 12) {
        error = "file ends before MEND";
        return -1;
    }
    const uint8_t* p = &file[walker.at];
    const uint32_t length = get32(p);
    // The 12 bytes of length, type and CRC were checked above, so this subtraction cannot wrap.
    if (length > 0x7fffffffu || length > file.size() - walker.at - 12) {
        error = "chunk length runs past the end of the file";
        return -1;
    }
    chunk.type = get32(p + 4);
    chunk.data = p + 8;
    chunk.length = length;
    uLong crc = crc32(0L, p + 4, 4);
    crc = crc32(crc, chunk.data, uInt(length));
    if (uint32_t(crc) != get32(p + 8 + length)) {
        error = "bad CRC in " + chunk_name(chunk.type);
        return -1;
    }
    walker.at += 12 + size_t(length);
    return 0;
}

}  // namespace mngplay
