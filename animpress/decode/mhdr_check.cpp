#include <cstdint>

#include "animpress/decode/frame_decode.h"
#include "common/byte_order.h"
#include "common/chunk_layouts.h"
#include "common/error_report.h"

namespace {

// Only the MNG-VLC profile is accepted: bits 0 and 6 set, optionally bit 1
// (simple MNG features), and no other feature bit.
constexpr uint32_t profile_vlc = 65;
constexpr uint32_t profile_vlc_simple = 67;

}  // namespace

int mhdr_check(frame_image& image, const uint8_t* data, uint32_t length)
{
    if (length != mhdr_layout::length) {
        error_message("Invalid size of the MHDR chunk");
        return -1;
    }
    const uint32_t profile = be_read32(data + mhdr_layout::simplicity);
    if (profile != profile_vlc && profile != profile_vlc_simple) {
        error_message("Only MNG-VLC files are supported");
        return -1;
    }
    image.width = be_read32(data + mhdr_layout::frame_width);
    image.height = be_read32(data + mhdr_layout::frame_height);
    image.ticks_per_second = be_read32(data + mhdr_layout::ticks_per_second);
    return 0;
}
