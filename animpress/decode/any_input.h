// The tolerant reader behind -a: an MNG whose frames are complete PNG images
// one after another (any simplicity profile, ancillary chunks anywhere, every
// PNG colour type, depth, filter and interlace), handed on through the same
// frame record as the strict reader fills, in one size and one colour form.
#pragma once
#include <array>
#include <climits>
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

// A rectangle of canvas coordinates, right and bottom exclusive; wide enough
// for a FRAM's signed boundaries and their sums.
struct any_rect {
    int64_t left = INT32_MIN;
    int64_t top = INT32_MIN;
    int64_t right = INT32_MAX;
    int64_t bottom = INT32_MAX;
};

// Where and how one image of the input is drawn, as the first pass found it
// from the FRAM and DEFI chunks before the image: its place on the canvas,
// the FRAM clipping it is drawn within, and the parts of the canvas the
// framing mode clears to the background before it (mode 3 before each image,
// mode 4 at the start of each subframe).
struct any_place {
    int32_t x = 0;
    int32_t y = 0;
    any_rect clip;
    std::vector<any_rect> clears;
    // The next image is opaque and draws over every pixel this one draws:
    // the canvas need not keep this one's pixels for the pictures after.
    bool overdrawn = false;
};

// One image group of a tolerant read, as read in file order: the image
// rebuilt as a PNG datastream of its critical chunks and tRNS, and what its
// decoding needs to know of the chunks.
struct any_group {
    std::vector<uint8_t> png;
    std::vector<uint8_t> idat;      // its IDAT data, joined
    uint64_t idat_bytes = 0;
    std::vector<uint8_t> palette;   // the PLTE data used
    std::array<uint8_t, ihdr_layout::length> ihdr{};
    // Nothing but one PLTE (palette images only) before the IDATs, and no
    // tRNS: the strict reader's group, but for the ancillary chunks.
    bool plain = true;
    bool counted = false;           // the first pass counted it as a frame
    uint32_t index = 0;             // its place among the input's images
    png_image decoded;              // the image decoded by libspng
    std::vector<uint8_t> frame;     // the image in RGB, when it is laid over the picture before
    std::vector<uint8_t> opaque;    // per pixel of `frame`: 0 where it is transparent (empty: all opaque)
    // Opaque and laid over the picture before: its pixels are in the frame
    // image at their place already, the rest of the picture is to come.
    bool drawn_ahead = false;
};

struct any_input {
    // Found by the first pass over the file (any_input_scan).
    uint32_t canvas_width = 0;      // the MHDR's frame size where it holds every frame, else
    uint32_t canvas_height = 0;     // the frames' extent
    uint32_t frames = 0;            // images whose size and data can make a frame
    uint64_t frame_pixels = 0;      // the pixels of those images together
    // Frames are laid over the picture before, in turn: some frame does not
    // cover the canvas (smaller, placed elsewhere, clipped) or may hold
    // transparent pixels.
    bool sizes_differ = false;
    bool rgb = false;               // the form frames are handed on in: RGB, else palette
    bool colour_spaces_differ = false;
    bool deep_managed = false;      // some 16-bit frame has gAMA and cHRM in effect
    bool out_of_memory = false;     // the metadata could not all be kept
    std::vector<any_chunk> metadata;  // text chunks, and each colour-space chunk once, in file order
    std::vector<any_place> places;    // one per IHDR, in file order
    std::array<uint8_t, 3> background{};  // what the framing modes clear to: BACK's colour, else black

    // State of the reading pass.
    bool header_seen = false;
    uint32_t frames_read = 0;
    std::vector<uint8_t> global_palette;  // a top-level PLTE, for images with an empty one
    bool has_global_palette = false;
    std::vector<uint8_t> global_trns;     // a top-level tRNS, for images with an empty one
    bool has_global_trns = false;
    std::vector<uint8_t> chunk;           // the chunk being read
    any_group group;                      // the image being read by any_frame_read
    std::vector<uint8_t> shown;           // RGB canvas as last handed on, when frame sizes differ
    // Where `shown` lacks the last frame's pixels (see any_place::overdrawn),
    // as canvas rows and columns, right and bottom exclusive; empty when none.
    uint32_t stale_x0 = 0, stale_x1 = 0, stale_y0 = 0, stale_y1 = 0;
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

// any_frame_read in steps, for a reader that decodes frames on other threads.
// any_group_read reads the image's chunks in file order. any_group_decode
// decodes them; it reads nothing of `input` but what the first pass found, so
// it may run on any thread. Where every frame is of the canvas size
// (!input.sizes_differ) it fills `image` and returns 0; where frames are laid
// over the picture before (or a frame is smaller than the canvas all the
// same: the input changed between the passes), it decodes the image into the
// group and returns 1 (nothing said): any_group_finish then lays it over the
// canvas into `image`, in its turn. Each 0, or -1 after a message.
int any_group_read(any_input& input, any_group& group, std::FILE* in, const uint8_t* ihdr, uint32_t length);
int any_group_decode(const any_input& input, any_group& group, frame_image& image);
int any_group_finish(any_input& input, any_group& group, frame_image& image);

// The metadata chunks, written once at the top level after the output MHDR.
int any_metadata_write(const any_input& input, std::FILE* out, uint64_t& written);
