// One RGB picture as PNG chunks (IHDR, IDAT, IEND): 8-bit RGB, rows
// unfiltered and deflated fast (libdeflate at its fastest level), as
// animpress reads its input; it deflates them again anyway.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

struct libdeflate_compressor;

struct compressor_free {
    void operator()(libdeflate_compressor* c) const;
};

// Scratch space kept from picture to picture.
struct png_encoder {
    std::unique_ptr<libdeflate_compressor, compressor_free> compressor;
    std::vector<uint8_t> rows;    // each row led by its filter byte
    std::vector<uint8_t> packed;  // the deflated rows
};

// The picture's IHDR, IDAT and IEND chunks, framed with their CRCs, into
// `out`. Prints nothing (it runs on worker threads): 0, or -1 when memory ran
// out.
int png_chunks_encode(png_encoder& encoder, const uint8_t* rgb, uint32_t width, uint32_t height,
                      std::vector<uint8_t>& out);
