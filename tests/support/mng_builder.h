// Builds chunks and whole MNG files (with correct CRCs) in memory, so tests make
// their fixtures in a few lines instead of shipping binary files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace mngtest {

using bytes = std::vector<uint8_t>;

bytes be32(uint32_t value);
bytes be16(uint32_t value);
bytes cat(std::initializer_list<bytes> parts);

// One framed chunk: length, type, data, CRC-32 over type and data.
bytes chunk(const std::string& type, const bytes& data);
// A chunk whose stored CRC is not the right one.
bytes chunk_bad_crc(const std::string& type, const bytes& data);

bytes zlib_compress(const bytes& raw, int level = 6);

// A decoded frame as tests describe it: pixel_size 1 (indices) or 3 (RGB).
struct test_frame {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pixel_size = 3;
    bytes pixels;   // height rows of width * pixel_size bytes
    bytes palette;  // RGB triples for pixel_size 1
};

// IHDR data for a frame (depth 8, colour type 2 or 3).
bytes ihdr_data(uint32_t width, uint32_t height, uint8_t colour_type, uint8_t depth = 8,
                uint8_t compression = 0, uint8_t filter = 0, uint8_t interlace = 0);
bytes mhdr_data(uint32_t width, uint32_t height, uint32_t ticks = 30, uint32_t profile = 65);

// The raw (inflated) rows of a frame, each led by its filter byte.
bytes raw_rows(const test_frame& frame, uint8_t filter = 0);

// Rows of palette indices (w * h, one a byte) packed at `depth` bits, first
// pixel in the high bits, each row led by filter byte `filter` (1: Sub, over
// whole bytes as PNG does for depths below 8; 0: none).
bytes packed_rows(const bytes& indices, uint32_t w, uint32_t h, uint32_t depth, uint8_t filter = 0);

// IHDR [PLTE] IDAT IEND of a frame, rows unfiltered.
bytes png_group(const test_frame& frame, int level = 6);

// A complete MNG-VLC file: signature, MHDR, then per frame a FRAM (when
// with_fram) and its PNG group, then MEND.
bytes mng_file(const std::vector<test_frame>& frames, bool with_fram = true, uint32_t ticks = 30);

bytes signature();

struct parsed_chunk {
    std::string type;
    bytes data;
};
// Splits a file into its chunks after the 8-byte signature; stops at the end or
// at a chunk that does not fit.
std::vector<parsed_chunk> parse_chunks(const bytes& file);

// The file's chunk types on one line, a FRAM that sets a delay shown as
// FRAM<delay's low byte>, an empty one as FRAM; after_key: only the chunks
// after the first IEND (the key frame's).
std::string chunk_line(const bytes& file, bool after_key = false);

// Where each chunk of a file starts, walking the lengths after the signature;
// the last entry is where the walk ended (the file's end for a whole file).
std::vector<size_t> chunk_starts(const bytes& file);

}  // namespace mngtest
