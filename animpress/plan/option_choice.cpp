#include "animpress/plan/option_choice.h"

#include <array>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "animpress/decode/frame_decode.h"
#include "animpress/encode/colour_convert.h"
#include "common/chunk_stream.h"
#include "common/error_report.h"
#include "common/type_codes.h"

namespace {

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// A frame the reduction can index: at most 256 distinct colours.
bool frame_reducible(const frame_image& image, std::vector<uint8_t>& index_image)
{
    encoder_state blank;
    std::array<uint8_t, 768> working{};
    try {
        return palette_reduce(blank, image.pixels.data(), image.width, image.height, image.row_bytes, working,
                              index_image) == 0;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace

bool reduction_lossless(std::FILE* in)
{
    // Failures here are the conversion's to report, with its own words.
    const error_report_silence quiet;
    if (signature_read(in) != 0)
        return false;
    frame_image image;
    std::vector<uint8_t> data;
    std::vector<uint8_t> index_image;
    bool any_rgb = false;
    for (;;) {
        uint32_t type = 0;
        if (chunk_read(in, data, type) != 0)
            return false;
        const uint32_t length = uint32_t(data.size());
        if (type == type_mhdr) {
            if (mhdr_check(image, data.data(), length) != 0)
                return false;
        } else if (type == type_ihdr) {
            if (frame_decode(image, in, data.data(), length) != 0)
                return false;
            if (image.pixel_size != 3)
                return false;
            if (!frame_reducible(image, index_image))
                return false;
            any_rgb = true;
        } else if (type == type_mend) {
            return any_rgb;
        } else if (type != type_fram) {
            return false;
        }
    }
}

void reduction_choose(run_options& options, const std::string& from_file)
{
    if (!options.smallest || options.reduce || options.expand)
        return;
    std::unique_ptr<std::FILE, file_closer> in(std::fopen(from_file.c_str(), "rb"));
    if (in && reduction_lossless(in.get()))
        options.reduce = true;
}
