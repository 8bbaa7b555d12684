// Takes an MNG-VLC animation apart into its frames, read by animpress's own
// decoder, so that other animation formats can be built from exactly the
// pixels animpress sees and their results compared with them:
//
//   mngframes [-n MAX] [-p DIR] [-r RAW] [-g GIF] FROM_FILE
//   mngframes -P [-n MAX] -r RAW FROM_FILE
//
//   -n MAX  only the first MAX frames
//   -p DIR  DIR/f00000.png ... one PNG per frame (palette frames stay palette
//           frames), DIR/delays.txt ("ticks ticks_per_second" per frame) and
//           DIR/info.txt ("width height frames ticks_per_second rgb|palette|mixed")
//   -r RAW  every frame as 24-bit red, green, blue rows, one after the other
//           ("-" for standard output)
//   -g GIF  a GIF89a of full frames, each with its delay: palette frames keep
//           their palettes (a local colour table where it differs from the
//           first); RGB frames share one colour table when the whole animation
//           has at most 256 colours, else no GIF is written (said on stderr)
//
//   -P      FROM_FILE is an animpress output (or any MNG the project's player
//           reads): it is played by player/, which shares no code with
//           animpress, and each picture it shows goes to RAW, so that the
//           result can be compared with the input's frames
//
// A palette index beyond the frame's palette is shown as black in every output,
// so the PNG, GIF and raw frames never disagree about it.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <zlib.h>

#include "animpress/decode/frame_decode.h"
#include "common/byte_order.h"
#include "common/chunk_stream.h"
#include "common/file_closer.h"
#include "common/type_codes.h"
#include "player/mng_play.h"

namespace {

struct run_request {
    uint32_t max_frames = UINT32_MAX;
    bool play = false;
    std::string png_dir;
    std::string raw_name;
    std::string gif_name;
    std::string from_file;
};

// A frame as every output sees it: the decoder's pixels and a palette padded
// with black up to the highest index the pixels use.
struct frame_view {
    const frame_image& image;
    std::vector<uint8_t> palette;
    uint32_t delay_ticks;
};

std::vector<uint8_t> padded_palette(const frame_image& image)
{
    std::vector<uint8_t> palette(image.palette.begin(), image.palette.begin() + image.palette_size);
    if (image.pixel_size != 1)
        return palette;
    uint8_t highest = 0;
    for (uint8_t index : image.pixels)
        highest = index > highest ? index : highest;
    const size_t needed = (size_t(highest) + 1) * 3;
    if (palette.size() < needed)
        palette.resize(needed, 0);
    return palette;
}

// FRAM delays: a change of type 1 is for the next frame only, any other
// non-zero type also becomes the default. Without FRAM delays a frame lasts
// one tick.
struct delay_state {
    uint32_t default_ticks = 1;
    bool pending = false;
    uint32_t pending_ticks = 0;
};

void fram_delay(delay_state& delays, const std::vector<uint8_t>& fram)
{
    if (fram.size() < 2)
        return;
    const auto separator = std::find(fram.begin() + 1, fram.end(), uint8_t(0));
    const size_t s = size_t(separator - fram.begin());
    if (separator == fram.end() || fram.size() < s + 9 || fram[s + 1] == 0)
        return;
    const uint32_t ticks = be_read32(fram.data() + s + 5);
    delays.pending = true;
    delays.pending_ticks = ticks;
    if (fram[s + 1] != 1)
        delays.default_ticks = ticks;
}

uint32_t next_delay(delay_state& delays)
{
    const uint32_t ticks = delays.pending ? delays.pending_ticks : delays.default_ticks;
    delays.pending = false;
    return ticks;
}

// Walks the input as animpress's conversion pass does (MHDR, FRAM, image
// groups, MEND) and hands each decoded frame to `each`. 0, or -1 after a message.
template <typename Each>
int frames_walk(const run_request& request, frame_image& image, uint32_t& frames, Each each)
{
    file_ptr in(std::fopen(request.from_file.c_str(), "rb"));
    if (!in) {
        std::fprintf(stderr, "Cannot open %s\n", request.from_file.c_str());
        return -1;
    }
    if (signature_read(in.get()) != 0)
        return -1;
    delay_state delays;
    frames = 0;
    bool header = false;
    for (;;) {
        std::vector<uint8_t> data;
        uint32_t type = 0;
        if (chunk_read(in.get(), data, type) != 0)
            return -1;
        if (type == type_mhdr) {
            if (mhdr_check(image, data.data(), uint32_t(data.size())) != 0)
                return -1;
            header = true;
        } else if (type == type_fram) {
            fram_delay(delays, data);
        } else if (type == type_ihdr) {
            if (!header) {
                std::fprintf(stderr, "An image comes before the MHDR chunk\n");
                return -1;
            }
            if (frame_decode(image, in.get(), data.data(), uint32_t(data.size())) != 0)
                return -1;
            frame_view view{image, padded_palette(image), next_delay(delays)};
            if (each(view) != 0)
                return -1;
            if (++frames == request.max_frames)
                return 0;
        } else if (type == type_mend) {
            return 0;
        } else {
            char name[5] = {char(type >> 24), char(type >> 16), char(type >> 8), char(type), 0};
            std::fprintf(stderr, "Unsupported chunk %s at the top level\n", name);
            return -1;
        }
    }
}

// ---- PNG frames

constexpr std::array<uint8_t, 8> png_signature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

int png_write(const std::string& name, const frame_view& frame)
{
    const frame_image& image = frame.image;
    file_ptr out(std::fopen(name.c_str(), "wb"));
    if (!out || std::fwrite(png_signature.data(), 1, png_signature.size(), out.get()) != png_signature.size()) {
        std::fprintf(stderr, "Cannot write %s\n", name.c_str());
        return -1;
    }
    uint64_t written = 0;
    std::array<uint8_t, 13> ihdr{};
    be_write32(ihdr.data(), image.width);
    be_write32(ihdr.data() + 4, image.height);
    ihdr[8] = 8;
    ihdr[9] = image.pixel_size == 1 ? 3 : 2;
    if (chunk_write(out.get(), written, type_ihdr, ihdr.data(), uint32_t(ihdr.size())) != 0)
        return -1;
    if (image.pixel_size == 1 &&
        chunk_write(out.get(), written, type_plte, frame.palette.data(), uint32_t(frame.palette.size())) != 0)
        return -1;

    // Unfiltered rows at a fast level: the programs that read these frames
    // recompress them anyway.
    std::vector<uint8_t> rows(size_t(image.row_bytes + 1) * image.height, 0);
    for (uint32_t y = 0; y < image.height; ++y)
        std::memcpy(&rows[size_t(y) * (image.row_bytes + 1) + 1], &image.pixels[size_t(y) * image.row_bytes],
                    image.row_bytes);
    uLongf packed_size = compressBound(uLong(rows.size()));
    std::vector<uint8_t> packed(packed_size);
    if (compress2(packed.data(), &packed_size, rows.data(), uLong(rows.size()), 1) != Z_OK) {
        std::fprintf(stderr, "Cannot compress a frame\n");
        return -1;
    }
    if (chunk_write(out.get(), written, type_idat, packed.data(), uint32_t(packed_size)) != 0 ||
        chunk_write(out.get(), written, type_iend, nullptr, 0) != 0)
        return -1;
    if (std::fflush(out.get()) != 0) {
        std::fprintf(stderr, "Cannot write %s\n", name.c_str());
        return -1;
    }
    return 0;
}

// ---- raw RGB frames

int raw_write(std::FILE* out, const frame_view& frame)
{
    const frame_image& image = frame.image;
    if (image.pixel_size == 3) {
        if (std::fwrite(image.pixels.data(), 1, image.pixels.size(), out) != image.pixels.size())
            return -1;
        return 0;
    }
    std::vector<uint8_t> rgb(image.pixels.size() * 3);
    for (size_t i = 0; i < image.pixels.size(); ++i)
        std::memcpy(&rgb[i * 3], &frame.palette[size_t(image.pixels[i]) * 3], 3);
    return std::fwrite(rgb.data(), 1, rgb.size(), out) == rgb.size() ? 0 : -1;
}

// ---- GIF

void le_put16(std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

// Bits of the smallest GIF colour table (2 to 256 entries) that holds `entries`.
unsigned table_bits(size_t entries)
{
    unsigned bits = 1;
    while ((size_t(1) << bits) < entries)
        ++bits;
    return bits;
}

void colour_table_put(std::vector<uint8_t>& out, const std::vector<uint8_t>& palette, unsigned bits)
{
    const size_t size = (size_t(1) << bits) * 3;
    out.insert(out.end(), palette.begin(), palette.end());
    out.insert(out.end(), size - palette.size(), 0);
}

// GIF's variable-length LZW, least significant bit first. The code width
// grows when the next free code no longer fits, and the table is cleared when
// it is full, as every GIF decoder expects.
class lzw_coder {
public:
    explicit lzw_coder(unsigned min_bits)
        : min_bits_(min_bits), clear_(1u << min_bits), end_(clear_ + 1), codes_(size_t(4096) << 8),
          stamps_(size_t(4096) << 8, 0)
    {
    }

    std::vector<uint8_t> encode(const uint8_t* symbols, size_t count)
    {
        bytes_.clear();
        accumulator_ = 0;
        pending_bits_ = 0;
        restart();
        put(clear_);
        if (count > 0) {
            uint32_t current = symbols[0];
            for (size_t i = 1; i < count; ++i) {
                const size_t key = (size_t(current) << 8) | symbols[i];
                if (stamps_[key] == generation_) {
                    current = codes_[key];
                    continue;
                }
                put(current);
                current = symbols[i];
                if (next_ >= 4095) {
                    put(clear_);
                    restart();
                } else {
                    codes_[key] = uint16_t(next_++);
                    stamps_[key] = generation_;
                }
            }
            put(current);
        }
        put(end_);
        if (pending_bits_ > 0)
            bytes_.push_back(uint8_t(accumulator_));
        return bytes_;
    }

private:
    void restart()
    {
        next_ = end_ + 1;
        bits_ = min_bits_ + 1;
        ++generation_;
    }

    void put(uint32_t code)
    {
        accumulator_ |= code << pending_bits_;
        pending_bits_ += bits_;
        while (pending_bits_ >= 8) {
            bytes_.push_back(uint8_t(accumulator_));
            accumulator_ >>= 8;
            pending_bits_ -= 8;
        }
        if (next_ >= (1u << bits_) && bits_ < 12)
            ++bits_;
    }

    unsigned min_bits_;
    uint32_t clear_, end_;
    uint32_t next_ = 0;
    unsigned bits_ = 0;
    uint32_t generation_ = 0;
    std::vector<uint16_t> codes_;   // (prefix code, symbol) -> code
    std::vector<uint32_t> stamps_;  // entry valid when equal to generation_
    std::vector<uint8_t> bytes_;
    uint32_t accumulator_ = 0;
    unsigned pending_bits_ = 0;
};

struct gif_state {
    file_ptr out;
    bool rgb = false;
    std::vector<uint8_t> global;                     // the first frame's palette, or every colour
    std::unordered_map<uint32_t, uint8_t> index_of;  // RGB frames: colour -> index
    std::vector<uint8_t> indices;
    uint32_t ticks_per_second = 0;
};

uint32_t rgb_key(const uint8_t* p)
{
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}

int gif_begin(gif_state& gif, const std::string& name, const frame_view& first)
{
    const frame_image& image = first.image;
    if (image.width > 65535 || image.height > 65535) {
        std::fprintf(stderr, "The frames are too large for a GIF\n");
        return -1;
    }
    gif.out.reset(std::fopen(name.c_str(), "wb"));
    if (!gif.out) {
        std::fprintf(stderr, "Cannot write %s\n", name.c_str());
        return -1;
    }
    gif.ticks_per_second = image.ticks_per_second;
    if (!gif.rgb)
        gif.global = first.palette;
    if (gif.global.empty())
        gif.global.assign(3, 0);
    const unsigned bits = table_bits(gif.global.size() / 3);
    std::vector<uint8_t> head = {'G', 'I', 'F', '8', '9', 'a'};
    le_put16(head, image.width);
    le_put16(head, image.height);
    head.push_back(uint8_t(0x80 | 0x70 | (bits - 1)));
    head.push_back(0);  // background colour
    head.push_back(0);  // square pixels
    colour_table_put(head, gif.global, bits);
    // Loop forever, as the MNG players do by default here.
    const uint8_t loop[] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 0x03, 0x01, 0, 0, 0};
    head.insert(head.end(), std::begin(loop), std::end(loop));
    return std::fwrite(head.data(), 1, head.size(), gif.out.get()) == head.size() ? 0 : -1;
}

int gif_frame(gif_state& gif, const frame_view& frame)
{
    const frame_image& image = frame.image;
    const uint8_t* symbols = image.pixels.data();
    const std::vector<uint8_t>* table = &gif.global;
    if (gif.rgb) {
        gif.indices.resize(size_t(image.width) * image.height);
        for (size_t i = 0; i < gif.indices.size(); ++i)
            gif.indices[i] = gif.index_of.at(rgb_key(&image.pixels[i * 3]));
        symbols = gif.indices.data();
    } else if (frame.palette != gif.global) {
        table = &frame.palette;
    }
    const bool local = table != &gif.global;
    const unsigned bits = table_bits(table->size() / 3);

    std::vector<uint8_t> block;
    const uint32_t tps = gif.ticks_per_second ? gif.ticks_per_second : 100;
    const uint64_t centiseconds = (uint64_t(frame.delay_ticks) * 100 + tps / 2) / tps;
    block.insert(block.end(), {0x21, 0xF9, 0x04, 0x04});  // graphic control: leave the frame in place
    le_put16(block, uint32_t(centiseconds > 65535 ? 65535 : centiseconds));
    block.insert(block.end(), {0x00, 0x00});
    block.push_back(0x2C);
    le_put16(block, 0);
    le_put16(block, 0);
    le_put16(block, image.width);
    le_put16(block, image.height);
    block.push_back(local ? uint8_t(0x80 | (bits - 1)) : 0);
    if (local)
        colour_table_put(block, *table, bits);

    const unsigned min_bits = bits < 2 ? 2 : bits;
    lzw_coder coder(min_bits);
    const std::vector<uint8_t> data = coder.encode(symbols, size_t(image.width) * image.height);
    block.push_back(uint8_t(min_bits));
    for (size_t at = 0; at < data.size(); at += 255) {
        const size_t length = data.size() - at < 255 ? data.size() - at : 255;
        block.push_back(uint8_t(length));
        block.insert(block.end(), data.begin() + long(at), data.begin() + long(at + length));
    }
    block.push_back(0);
    return std::fwrite(block.data(), 1, block.size(), gif.out.get()) == block.size() ? 0 : -1;
}

int gif_end(gif_state& gif)
{
    if (std::fputc(0x3B, gif.out.get()) == EOF || std::fflush(gif.out.get()) != 0)
        return -1;
    return 0;
}

// RGB frames: the colours of the whole animation, or 1 when there are more
// than a GIF table holds.
int gif_colours(const run_request& request, gif_state& gif)
{
    frame_image image;
    uint32_t frames = 0;
    bool too_many = false;
    const int status = frames_walk(request, image, frames, [&](const frame_view& frame) {
        if (frame.image.pixel_size != 3 || too_many)
            return 0;
        for (size_t i = 0; i < frame.image.pixels.size(); i += 3) {
            const uint32_t key = rgb_key(&frame.image.pixels[i]);
            if (gif.index_of.count(key))
                continue;
            if (gif.index_of.size() == 256) {
                too_many = true;
                return 0;
            }
            gif.index_of.emplace(key, uint8_t(gif.index_of.size()));
            gif.global.insert(gif.global.end(), &frame.image.pixels[i], &frame.image.pixels[i] + 3);
        }
        return 0;
    });
    if (status != 0)
        return -1;
    return too_many ? 1 : 0;
}

int usage()
{
    std::fprintf(stderr, "Syntax: mngframes [-n MAX] [-p DIR] [-r RAW] [-g GIF] FROM_FILE\n"
                         "        mngframes -P [-n MAX] -r RAW FROM_FILE\n");
    return 2;
}

// -P: the player's pictures, as raw RGB.
int play_to_raw(const run_request& request)
{
    std::ifstream in(request.from_file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "Cannot open %s\n", request.from_file.c_str());
        return 1;
    }
    const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    file_ptr raw_file;
    std::FILE* raw = stdout;
    if (request.raw_name != "-") {
        raw_file.reset(std::fopen(request.raw_name.c_str(), "wb"));
        raw = raw_file.get();
    }
    if (!raw) {
        std::fprintf(stderr, "Cannot write %s\n", request.raw_name.c_str());
        return 1;
    }
    uint32_t frames = 0;
    bool write_failed = false;
    const mngplay::play_result played = mngplay::play_mng(file, [&](const mngplay::played_frame& frame) {
        if (std::fwrite(frame.rgb.data(), 1, frame.rgb.size(), raw) != frame.rgb.size()) {
            write_failed = true;
            return false;
        }
        return ++frames < request.max_frames;
    });
    if (write_failed || std::fflush(raw) != 0) {
        std::fprintf(stderr, "Cannot write %s\n", request.raw_name.c_str());
        return 1;
    }
    if (!played.ok && frames < request.max_frames) {
        std::fprintf(stderr, "Not playable after %u frames: %s\n", frames, played.error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    run_request request;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "-n" && has_value) {
            char* end = nullptr;
            const unsigned long value = std::strtoul(argv[++i], &end, 10);
            if (*end != 0 || value == 0 || value > UINT32_MAX)
                return usage();
            request.max_frames = uint32_t(value);
        } else if (arg == "-p" && has_value) {
            request.png_dir = argv[++i];
        } else if (arg == "-r" && has_value) {
            request.raw_name = argv[++i];
        } else if (arg == "-P") {
            request.play = true;
        } else if (arg == "-g" && has_value) {
            request.gif_name = argv[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            return usage();
        } else if (request.from_file.empty()) {
            request.from_file = arg;
        } else {
            return usage();
        }
    }
    if (request.from_file.empty())
        return usage();
    if (request.play) {
        if (request.raw_name.empty() || !request.png_dir.empty() || !request.gif_name.empty())
            return usage();
        return play_to_raw(request);
    }

    gif_state gif;
    bool gif_wanted = !request.gif_name.empty();
    if (gif_wanted) {
        // The first frame's form decides the GIF's colour tables.
        frame_image probe;
        uint32_t frames = 0;
        bool first_rgb = false;
        run_request first = request;
        first.max_frames = 1;
        if (frames_walk(first, probe, frames, [&](const frame_view& frame) {
                first_rgb = frame.image.pixel_size == 3;
                return 0;
            }) != 0)
            return 1;
        gif.rgb = first_rgb;
        if (gif.rgb) {
            const int colours = gif_colours(request, gif);
            if (colours < 0)
                return 1;
            if (colours > 0) {
                std::fprintf(stderr, "More than 256 colours: no GIF written\n");
                gif_wanted = false;
            }
        }
    }

    file_ptr raw_file;
    std::FILE* raw = nullptr;
    if (!request.raw_name.empty()) {
        if (request.raw_name == "-") {
            raw = stdout;
        } else {
            raw_file.reset(std::fopen(request.raw_name.c_str(), "wb"));
            raw = raw_file.get();
        }
        if (!raw) {
            std::fprintf(stderr, "Cannot write %s\n", request.raw_name.c_str());
            return 1;
        }
    }
    file_ptr delays_file;
    if (!request.png_dir.empty()) {
        delays_file.reset(std::fopen((request.png_dir + "/delays.txt").c_str(), "w"));
        if (!delays_file) {
            std::fprintf(stderr, "Cannot write in %s\n", request.png_dir.c_str());
            return 1;
        }
    }

    frame_image image;
    uint32_t frames = 0;
    bool any_rgb = false, any_palette = false;
    const int status = frames_walk(request, image, frames, [&](const frame_view& frame) {
        (frame.image.pixel_size == 3 ? any_rgb : any_palette) = true;
        if (!request.png_dir.empty()) {
            char name[32];
            std::snprintf(name, sizeof name, "/f%05u.png", frames);
            if (png_write(request.png_dir + name, frame) != 0)
                return -1;
            std::fprintf(delays_file.get(), "%u %u\n", frame.delay_ticks, frame.image.ticks_per_second);
        }
        if (raw && raw_write(raw, frame) != 0) {
            std::fprintf(stderr, "Cannot write %s\n", request.raw_name.c_str());
            return -1;
        }
        if (gif_wanted) {
            if (frame.image.pixel_size != (gif.rgb ? 3u : 1u)) {
                std::fprintf(stderr, "Frames of both colour forms: no GIF written\n");
                gif_wanted = false;
                gif.out.reset();
                std::remove(request.gif_name.c_str());
                return 0;
            }
            if (frames == 0 && gif_begin(gif, request.gif_name, frame) != 0)
                return -1;
            if (gif_frame(gif, frame) != 0) {
                std::fprintf(stderr, "Cannot write %s\n", request.gif_name.c_str());
                return -1;
            }
        }
        return 0;
    });
    if (status != 0)
        return 1;
    if (gif_wanted && frames > 0 && gif_end(gif) != 0) {
        std::fprintf(stderr, "Cannot write %s\n", request.gif_name.c_str());
        return 1;
    }
    if (raw && std::fflush(raw) != 0) {
        std::fprintf(stderr, "Cannot write %s\n", request.raw_name.c_str());
        return 1;
    }
    if (!request.png_dir.empty()) {
        file_ptr info(std::fopen((request.png_dir + "/info.txt").c_str(), "w"));
        if (!info || std::fprintf(info.get(), "%u %u %u %u %s\n", image.width, image.height, frames,
                                  image.ticks_per_second,
                                  any_rgb && any_palette ? "mixed" : any_palette ? "palette" : "rgb") < 0 ||
            std::fflush(delays_file.get()) != 0) {
            std::fprintf(stderr, "Cannot write in %s\n", request.png_dir.c_str());
            return 1;
        }
    }
    return 0;
}
