/*
 * Writes an MNG stream in file order: signature and MHDR, then each picture's ready-made PNG
 * chunks, then MEND. mng_begin must come first, since it sets the stream, the path for messages
 * and the delay in force that mng_picture compares against. Everything goes out through bytes_put,
 * which prints the message for a failed write.
 */
#include "animexpand/mng_output.h"

#include <zlib.h>

#include <cerrno>

#include "animexpand/expand_report.h"
#include "common/byte_order.h"
#include "common/chunk_stream.h"
#include "common/error_report.h"
#include "common/type_codes.h"

namespace {

int bytes_put(mng_writer& writer, const uint8_t* data, size_t size)
{
    if (size != 0 && std::fwrite(data, 1, size, writer.out) != size) {
        write_failed(writer.path, errno);
        return -1;
    }
    writer.written += size;
    return 0;
}

// Framed here rather than by chunk_write, whose failure line is animpress's.
int chunk_put(mng_writer& writer, uint32_t type, const uint8_t* data, uint32_t length)
{
    uint8_t head[8];
    be_write32(head, length);
    be_write32(head + 4, type);
    // The CRC covers the type and the data but not the length, hence the start at head + 4.
    uLong crc = crc32(0L, head + 4, 4);
    // For a null buffer zlib's crc32 returns its starting value, which would drop the type's CRC
    // from an empty chunk such as MEND.
    if (length != 0)
        crc = crc32(crc, data, length);
    uint8_t tail[4];
    be_write32(tail, uint32_t(crc));
    return bytes_put(writer, head, 8) == 0 && bytes_put(writer, data, length) == 0 && bytes_put(writer, tail, 4) == 0
               ? 0
               : -1;
}

}  // namespace

int mng_begin(mng_writer& writer, std::FILE* out, const std::string& path, uint32_t width, uint32_t height,
              uint32_t ticks_per_second)
{
    writer.out = out;
    writer.path = path;
    writer.written = 0;
    writer.width = width;
    writer.height = height;
    writer.delay = 1;
    uint8_t mhdr[28] = {};
    be_write32(mhdr, width);
    be_write32(mhdr + 4, height);
    be_write32(mhdr + 8, ticks_per_second);
    // Layer count, frame count and play time stay 0, "not given".
    be_write32(mhdr + 24, 65);
    return bytes_put(writer, mng_signature.data(), mng_signature.size()) == 0 &&
                   chunk_put(writer, type_mhdr, mhdr, 28) == 0
               ? 0
               : -1;
}

int mng_picture(mng_writer& writer, const std::vector<uint8_t>& chunks, uint64_t ticks)
{
    // Delays of 1, 2, 2 and 5 ticks put a FRAM before the second and fourth pictures only.
    if (ticks != writer.delay) {
        if (ticks > 0xffffffffu) {
            error_message("A delay does not fit in a FRAM chunk");
            return -1;
        }
        // Framing mode 1, no name, a new default delay.
        uint8_t fram[10] = {1, 0, 2, 0, 0, 0};
        be_write32(fram + 6, uint32_t(ticks));
        if (chunk_put(writer, type_fram, fram, sizeof fram) != 0)
            return -1;
        writer.delay = ticks;
    }
    return bytes_put(writer, chunks.data(), chunks.size());
}

int mng_end(mng_writer& writer)
{
    return chunk_put(writer, type_mend, nullptr, 0);
}
