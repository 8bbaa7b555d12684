#include "common/chunk_stream.h"

#include <algorithm>
#include <new>

#include <libdeflate.h>

#include "common/byte_order.h"
#include "common/error_report.h"

namespace {

// A chunk's data is read in growing steps rather than allocated from its length
// field up front, so a corrupt length of 4 GB costs only as much memory as the
// file really holds before the short read ends it.
constexpr size_t first_read_step = size_t(1) << 20;

int read_exact(std::FILE* in, uint8_t* buffer, size_t count)
{
    // A file that ends early gives a short count, so it is reported the same way as a device
    // error.
    if (count != 0 && std::fread(buffer, 1, count, in) != count) {
        io_error();
        return -1;
    }
    return 0;
}

int write_exact(std::FILE* out, const uint8_t* buffer, size_t count)
{
    if (count != 0 && std::fwrite(buffer, 1, count, out) != count) {
        io_error();
        return -1;
    }
    return 0;
}

}  // namespace

int chunk_read_unchecked(std::FILE* in, std::vector<uint8_t>& data, uint32_t& type, uint32_t& stored_crc)
{
    uint8_t head[8];
    if (read_exact(in, head, sizeof head) != 0) {
        data.clear();
        return -1;
    }
    const uint32_t length = be_read32(head);
    type = be_read32(head + 4);

    // The bytes `data` holds already are read over, not cleared and filled
    // with zeros first: a reader that keeps its buffer from one frame to the
    // next (the frames read ahead) zeroed each frame's IDAT before reading
    // it, on the one thread that reads the file.
    size_t done = 0;
    while (done < length) {
        const size_t step = std::min<size_t>(length - done, std::max(first_read_step, done));
        try {
            if (data.size() < done + step)
                data.resize(done + step);
        } catch (const std::bad_alloc&) {
            data.clear();
            data.shrink_to_fit();
            low_memory();
            return -1;
        }
        if (read_exact(in, data.data() + done, step) != 0) {
            data.clear();
            return -1;
        }
        done += step;
    }
    data.resize(length);

    uint8_t stored[4];
    if (read_exact(in, stored, sizeof stored) != 0) {
        data.clear();
        return -1;
    }
    stored_crc = be_read32(stored);
    return 0;
}

int chunk_crc_check(uint32_t type, const std::vector<uint8_t>& data, uint32_t stored_crc)
{
    uint8_t type_bytes[4];
    be_write32(type_bytes, type);
    uint32_t crc = libdeflate_crc32(0, type_bytes, 4);
    if (!data.empty())
        crc = libdeflate_crc32(crc, data.data(), data.size());
    if (stored_crc != crc) {
        error_message("Invalid CRC");
        return -1;
    }
    return 0;
}

int chunk_read(std::FILE* in, std::vector<uint8_t>& data, uint32_t& type)
{
    uint32_t stored_crc = 0;
    if (chunk_read_unchecked(in, data, type, stored_crc) != 0)
        return -1;
    if (chunk_crc_check(type, data, stored_crc) != 0) {
        data.clear();
        return -1;
    }
    return 0;
}

int chunk_write(std::FILE* out, uint64_t& written, uint32_t type, const uint8_t* data, uint32_t length)
{
    uint8_t field[4];
    be_write32(field, length);
    if (write_exact(out, field, 4) != 0)
        return -1;
    written += 4;

    be_write32(field, type);
    if (write_exact(out, field, 4) != 0)
        return -1;
    written += 4;
    // libdeflate's CRC, several times zlib's speed here: every chunk of the
    // output is summed on the one thread that writes it.
    uint32_t crc = libdeflate_crc32(0, field, 4);

    if (length != 0) {
        if (write_exact(out, data, length) != 0)
            return -1;
        written += length;
        crc = libdeflate_crc32(crc, data, length);
    }

    be_write32(field, crc);
    if (write_exact(out, field, 4) != 0)
        return -1;
    written += 4;
    return 0;
}

int signature_read(std::FILE* in)
{
    uint8_t bytes[8];
    if (read_exact(in, bytes, sizeof bytes) != 0)
        return -1;
    if (!std::equal(mng_signature.begin(), mng_signature.end(), bytes)) {
        error_message("Invalid signature");
        return -1;
    }
    return 0;
}

int signature_write(std::FILE* out, uint64_t& written)
{
    if (write_exact(out, mng_signature.data(), mng_signature.size()) != 0)
        return -1;
    written += mng_signature.size();
    return 0;
}
