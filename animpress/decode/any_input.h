// The tolerant reader behind -a: an MNG whose frames are complete PNG images
// one after another (any simplicity profile, ancillary chunks anywhere, every
// PNG colour type, depth, filter and interlace), handed on through the same
// frame record as the strict reader fills, in one size and one colour form.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "animpress/decode/frame_image.h"
#include "animpress/decode/png_image_decode.h"
#include "common/chunk_layouts.h"

struct any_chunk {
    uint32_t type = 0;
    std::vector<uint8_t> data;
};

struct any_input {
    // Found by the first pass over the file (any_input_scan).
    uint32_t canvas_width = 0;      // the largest frame width and height
    uint32_t canvas_height = 0;
    uint32_t frames = 0;            // images whose size and data can make a frame
    uint64_t frame_pixels = 0;      // the pixels of those images together
    bool sizes_differ = false;      // some frame is smaller than the canvas
    bool rgb = false;               // the form frames are handed on in: RGB, else palette
    bool colour_spaces_differ = false;
    bool out_of_memory = false;     // the metadata could not all be kept
    std::vector<any_chunk> metadata;  // text chunks, and each colour-space chunk once, in file order

    // State of the reading pass.
    bool header_seen = false;
    uint32_t frames_read = 0;
    std::vector<uint8_t> global_palette;  // a top-level PLTE, for images with an empty one
    bool has_global_palette = false;
    std::vector<uint8_t> global_trns;     // a top-level tRNS, for images with an empty one
    bool has_global_trns = false;
    std::vector<uint8_t> chunk;           // the chunk being read
    std::vector<uint8_t> png;             // the image being rebuilt as a PNG datastream
    std::vector<uint8_t> idat;            // its IDAT data, joined
    png_image decoded;                    // the image decoded
    std::vector<uint8_t> frame;           // the image in the form, when it is smaller than the canvas
    std::vector<uint8_t> shown;           // RGB canvas as last handed on, when frame sizes differ
};

// The first, cheap pass: from the stream's position (the signature) it walks
// the chunk headers, reading only IHDR and the text and colour-space chunks,
// and goes back where it started. Silent about damage, which the reading pass
// meets and reports. 0, or -1 after "IO error" when the stream cannot go back.
int any_input_scan(any_input& input, std::FILE* in);

// The input MHDR as the strict reader would take it: the canvas for its frame
// size, profile MNG-VLC, the ticks per second kept. 0, or -1 after a message.
int any_mhdr_normalise(any_input& input, const uint8_t* data, uint32_t length,
                       std::array<uint8_t, mhdr_layout::length>& mhdr);

// A top-level chunk other than MHDR, IHDR, FRAM and MEND: a global PLTE or
// tRNS is kept, other ancillary chunks and TERM, BACK, SAVE and SEEK pass;
// objects, delta images, loops and unknown critical chunks are refused.
// 0, or -1 after a message.
int any_top_chunk(any_input& input, uint32_t type, const std::vector<uint8_t>& data);

// Called with the stream just after an IHDR chunk: reads the image's chunks
// up to its IEND, decodes it and fills `image` with a frame of the canvas size
// in the form. 0 with the stream after IEND, or -1 after a message.
int any_frame_read(any_input& input, frame_image& image, std::FILE* in, const uint8_t* ihdr, uint32_t length);

// The metadata chunks, written once at the top level after the output MHDR.
int any_metadata_write(const any_input& input, std::FILE* out, uint64_t& written);
