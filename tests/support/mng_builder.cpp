/*
 * Assembles PNG and MNG files as byte vectors and splits such files back into chunks. Writing
 * works from the inside out: pixels become filter-led rows, the rows a zlib stream, the stream an
 * IDAT chunk, and the chunks are appended after the signature. Length and CRC are computed at the
 * framing step, so callers pass only type and data. Reading goes by the length fields alone and
 * checks neither signature nor CRC. No state is kept between calls.
 */
#include "tests/support/mng_builder.h"

#include <stdexcept>

#include <zlib.h>

namespace mngtest {

bytes be32(uint32_t value)
{
    return {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
}

bytes be16(uint32_t value)
{
    // Bits above the low 16 are dropped silently: 65537 is written as 0, 1.
    return {uint8_t(value >> 8), uint8_t(value)};
}

bytes cat(std::initializer_list<bytes> parts)
{
    bytes out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

static bytes framed(const std::string& type, const bytes& data, bool good_crc)
{
    // A type of another length would shift the data and CRC away from where a reader looks for
    // them.
    if (type.size() != 4)
        throw std::invalid_argument("chunk type must have 4 letters");
    bytes out = be32(uint32_t(data.size()));
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(type.data()), 4);
    // An empty vector may hand out a null pointer, for which zlib's crc32 returns its start value
    // and so would lose the CRC of the type.
    if (!data.empty())
        crc = crc32(crc, data.data(), uInt(data.size()));
    if (!good_crc)
        crc ^= 1;
    bytes c = be32(uint32_t(crc));
    out.insert(out.end(), c.begin(), c.end());
    return out;
}

bytes chunk(const std::string& type, const bytes& data)
{
    return framed(type, data, true);
}

bytes chunk_bad_crc(const std::string& type, const bytes& data)
{
    return framed(type, data, false);
}

bytes zlib_compress(const bytes& raw, int level)
{
    uLongf room = compressBound(uLong(raw.size()));
    bytes out(room);
    if (compress2(out.data(), &room, raw.data(), uLong(raw.size()), level) != Z_OK)
        throw std::runtime_error("compress2 failed");
    // compress2 has replaced the worst-case size in room with the length it really wrote.
    out.resize(room);
    return out;
}

bytes ihdr_data(uint32_t width, uint32_t height, uint8_t colour_type, uint8_t depth, uint8_t compression,
                uint8_t filter, uint8_t interlace)
{
    // The stored order is depth, then colour type, the reverse of the parameters.
    return cat({be32(width), be32(height), {depth, colour_type, compression, filter, interlace}});
}

bytes mhdr_data(uint32_t width, uint32_t height, uint32_t ticks, uint32_t profile)
{
    return cat({be32(width), be32(height), be32(ticks), be32(0), be32(0), be32(0), be32(profile)});
}

bytes packed_rows(const bytes& indices, uint32_t w, uint32_t h, uint32_t depth, uint8_t filter)
{
    // Rounds up to whole bytes: 5 pixels at depth 2 are 10 bits, so 2 bytes.
    const size_t row = (size_t(w) * depth + 7) / 8;
    bytes out;
    for (uint32_t y = 0; y < h; ++y) {
        bytes packed(row, 0);
        for (uint32_t x = 0; x < w; ++x) {
            const size_t bit = size_t(x) * depth;
            // At depth 2, pixel 1 starts at bit 2 and shifts left by 4. Depth must be 1, 2, 4 or 8
            // so that no pixel straddles two bytes, and an index too big for it would spill into
            // the pixel before.
            packed[bit / 8] |= uint8_t(indices[size_t(y) * w + x] << (8 - depth - bit % 8));
        }
        out.push_back(filter);
        // Sub subtracts the unfiltered byte to the left, modulo 256: 10, 13, 11 become 10, 3, 254.
        for (size_t i = 0; i < row; ++i)
            out.push_back(filter == 1 && i > 0 ? uint8_t(packed[i] - packed[i - 1]) : packed[i]);
    }
    return out;
}

bytes raw_rows(const test_frame& frame, uint8_t filter)
{
    const size_t row = size_t(frame.width) * frame.pixel_size;
    // The copy below relies on this to stay within pixels.
    if (frame.pixels.size() != row * frame.height)
        throw std::invalid_argument("test_frame pixels do not match its size");
    bytes raw;
    raw.reserve((row + 1) * frame.height);
    for (uint32_t y = 0; y < frame.height; ++y) {
        // Only the label changes with filter; the pixel bytes are copied as they are.
        raw.push_back(filter);
        raw.insert(raw.end(), frame.pixels.begin() + long(y * row), frame.pixels.begin() + long((y + 1) * row));
    }
    return raw;
}

bytes png_group(const test_frame& frame, int level)
{
    const uint8_t colour = frame.pixel_size == 1 ? 3 : 2;
    bytes out = chunk("IHDR", ihdr_data(frame.width, frame.height, colour));
    if (frame.pixel_size == 1) {
        bytes plte = chunk("PLTE", frame.palette);
        out.insert(out.end(), plte.begin(), plte.end());
    }
    return cat({out, chunk("IDAT", zlib_compress(raw_rows(frame), level)), chunk("IEND", {})});
}

bytes signature()
{
    return {0x8A, 0x4D, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
}

bytes mng_file(const std::vector<test_frame>& frames, bool with_fram, uint32_t ticks)
{
    const uint32_t w = frames.empty() ? 1 : frames[0].width;
    const uint32_t h = frames.empty() ? 1 : frames[0].height;
    bytes out = cat({signature(), chunk("MHDR", mhdr_data(w, h, ticks))});
    for (const auto& frame : frames) {
        if (with_fram) {
            // Framing mode 1, an empty name, then a new default delay of 1 tick in the last four
            // bytes.
            bytes fram = chunk("FRAM", {1, 0, 2, 0, 0, 0, 0, 0, 0, 1});
            out.insert(out.end(), fram.begin(), fram.end());
        }
        bytes group = png_group(frame);
        out.insert(out.end(), group.begin(), group.end());
    }
    bytes mend = chunk("MEND", {});
    out.insert(out.end(), mend.begin(), mend.end());
    return out;
}

std::vector<parsed_chunk> parse_chunks(const bytes& file)
{
    std::vector<parsed_chunk> chunks;
    size_t at = 8;
    while (at + 12 <= file.size()) {
        const uint32_t length = (uint32_t(file[at]) << 24) | (uint32_t(file[at + 1]) << 16) |
                                (uint32_t(file[at + 2]) << 8) | file[at + 3];
        // Subtracting from the size, which the loop condition keeps from wrapping, avoids overflow
        // with a huge length.
        if (length > file.size() - at - 12)
            break;
        parsed_chunk c;
        c.type.assign(file.begin() + long(at + 4), file.begin() + long(at + 8));
        c.data.assign(file.begin() + long(at + 8), file.begin() + long(at + 8 + length));
        chunks.push_back(std::move(c));
        at += 12 + size_t(length);
    }
    return chunks;
}

std::vector<size_t> chunk_starts(const bytes& file)
{
    std::vector<size_t> starts;
    size_t at = 8;
    while (at + 12 <= file.size()) {
        starts.push_back(at);
        // The length is not checked against the file, so a cut-off last chunk puts the final entry
        // past the end.
        at += 12 + (size_t(file[at]) << 24 | size_t(file[at + 1]) << 16 | size_t(file[at + 2]) << 8 | file[at + 3]);
    }
    starts.push_back(at);
    return starts;
}

std::string chunk_line(const bytes& file, bool after_key)
{
    std::string line;
    bool key_done = !after_key;
    for (const auto& c : parse_chunks(file)) {
        if (!key_done) {
            // The first IEND itself is left out too; without one the line stays empty.
            key_done = c.type == "IEND";
            continue;
        }
        if (!line.empty())
            line += ' ';
        line += c.type;
        // Byte 9 is the delay's low byte, so a delay of 256 shows as FRAM0.
        if (c.type == "FRAM" && c.data.size() == 10)
            line += std::to_string(c.data[9]);
    }
    return line;
}

}  // namespace mngtest
