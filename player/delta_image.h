// Applies a delta-PNG image (DHDR to IEND) to the image object it names:
// whole-image and block replacements and additions of pixels, of the alpha
// channel or of the colour channels, and palette changes (PLTE, PPLT, tRNS).
#pragma once
#include <string>
#include <vector>

#include "player/chunk_walk.h"
#include "player/image_object.h"
#include "player/png_rows.h"

namespace mngplay {

// `dhdr` is the DHDR chunk; its object id has already been looked up and
// found to be `image`. Reads the chunks up to its IEND. 0, or -1 with `error` set.
int delta_image_read(chunk_walker& walker, const raw_chunk& dhdr, const std::vector<uint8_t>& global_palette,
                     row_decoder& decoder, image_buffer& image, std::string& error);

// Applies a PPLT to a palette image. 0 or -1.
int palette_delta(const raw_chunk& pplt, image_buffer& image, std::string& error);

}  // namespace mngplay
