// Reads one embedded PNG image (IHDR to IEND) into an image buffer, and the
// palette and transparency chunks that delta-PNG images share with it.
#pragma once
#include <string>
#include <vector>

#include "player/chunk_walk.h"
#include "player/image_object.h"
#include "player/png_rows.h"

namespace mngplay {

// Guards the allocations that a hostile header could ask for.
constexpr uint64_t max_pixels = uint64_t(1) << 26;

// The sizes refused on sight: an MHDR's frame, and an image's (which must
// also fit PNG's 31 bits).
inline bool frame_size_refused(uint32_t width, uint32_t height)
{
    return width == 0 || height == 0 || uint64_t(width) * height > max_pixels;
}

inline bool image_size_refused(uint32_t width, uint32_t height)
{
    return width > 0x7fffffffu || height > 0x7fffffffu || frame_size_refused(width, height);
}

// Reads the chunks after `ihdr` up to its IEND. An empty PLTE takes the
// top-level `global_palette`. 0, or -1 with `error` set.
int png_image_read(chunk_walker& walker, const raw_chunk& ihdr, const std::vector<uint8_t>& global_palette,
                   row_decoder& decoder, image_buffer& image, std::string& error);

// A PLTE's entries (RGB triples; none for an empty PLTE). 0 or -1.
int palette_read(const raw_chunk& plte, std::vector<uint8_t>& palette, std::string& error);

// An image's own PLTE: its entries, or the top-level `global_palette` for an
// empty one (libmng's reading). 0 or -1.
int image_palette_read(const raw_chunk& plte, const std::vector<uint8_t>& global_palette,
                       std::vector<uint8_t>& palette, std::string& error);

// Sets the image's transparency from a tRNS. 0 or -1.
int transparency_read(const raw_chunk& trns, image_buffer& image, std::string& error);

}  // namespace mngplay
