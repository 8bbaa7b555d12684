// The one form every frame of a tolerant read is handed on in: 8-bit palette
// indices with their palette, or 8-bit RGB. Nothing is approximated: a sample
// that does not survive the change is refused.
#pragma once
#include <cstdint>
#include <vector>

#include "animpress/decode/png_image_decode.h"

// Rows of image.width * (rgb ? 3 : 1) bytes into `pixels`; for the palette
// form the palette (grey images get the ramp of their depth) into `palette`.
// Refuses a pixel that is not fully opaque, a 16-bit sample whose two bytes
// differ, and (RGB form) a palette index past the palette. `image.samples`
// may be taken over. 0, or -1 after a message.
int frame_form_convert(png_image& image, bool rgb, std::vector<uint8_t>& pixels, std::vector<uint8_t>& palette);
