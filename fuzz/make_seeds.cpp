// Writes seed inputs for the fuzz targets into two folders: small MNG-VLC
// animations of the kinds the tests build (for animpress, each led by its
// option byte), and their animpress output (for animlist, which then sees
// DEFI, DHDR, PPLT and MOVE chunks too). Given the corpus folder as well, the
// first frames of each real animation there that fit become seeds too.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "animpress/encode/conversion_pass.h"
#include "animpress/scroll/analysis_pass.h"
#include "tests/support/far_changes.h"
#include "tests/support/mng_builder.h"
#include "tests/support/object_chunks.h"
#include "tests/support/png_image_builder.h"
#include "tests/support/process.h"

using mngtest::bytes;
using mngtest::test_frame;

namespace {

test_frame make_frame(uint32_t w, uint32_t h, uint32_t pixel_size, uint32_t seed, int shift)
{
    test_frame f;
    f.width = w;
    f.height = h;
    f.pixel_size = pixel_size;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w * pixel_size; ++x)
            f.pixels.push_back(uint8_t(((x / pixel_size + uint32_t(shift)) * 7 + y * 13 + seed) % (pixel_size == 1 ? 8 : 256)));
    if (pixel_size == 1)
        for (uint32_t i = 0; i < 8; ++i)
            f.palette.insert(f.palette.end(), {uint8_t(i * 30 + seed), uint8_t(i * 20), uint8_t(255 - i * 9)});
    return f;
}

// MNG that only the player reads (animlist lists it, animexpand plays it):
// several objects, framing modes, alpha, low depths and palette deltas.
std::vector<std::pair<std::string, bytes>> player_files()
{
    using namespace mngtest;
    using namespace mngtest::objects;
    const bytes idat = chunk("IDAT", zlib_compress({0, 0x1B, 0x40}));
    return {
        {"player_objects", cat({mhdr_file(3, 2), back(0x1000, 0x2000, 0x3000, 1), fram(2, 2, 3), defi(1, 1, 0, 0),
                                dot(1, 2, 3), defi(2, 0, 1, 1), bar(2, 4, 5, 6), clon(2, 3, 1, 0, 0, 1), fram(0, 1, 5),
                                move(1, 3, 1, 1, 0), show(1, 3, 0), fram(4), show(1, 3, 6),
                                chunk("DISC", be16(2)), mend()})},
        {"player_alpha", cat({mhdr_file(2, 1), fram(3), defi(1, 0, 0, 0),
                              png_rows(2, 1, 6, 8, {0, 10, 20, 30, 128, 40, 50, 60, 200}), dhdr(1, 5, 1, 1, 1, 0),
                              chunk("IDAT", zlib_compress({0, 9})), iend(), mend()})},
        {"player_low_depth", cat({mhdr_file(5, 1, 0), defi(1, 0, 0, 0),
                                  png_rows(5, 1, 3, 2, {0, 0x1B, 0x40}, {chunk("PLTE", {1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 1, 1})}),
                                  dhdr(1, 1, 5, 1, 0, 0), idat, iend(), dhdr(1, 7, 0, 0, 0, 0), iend(), dhdr_same(1),
                                  chunk("PPLT", {4, 0, 1, 1, 2, 3, 4, 5, 6, 7, 8}), iend(), mend()})},
        {"player_sixteen", cat({mhdr_file(1, 1), defi(1, 0, 0, 0), png_rows(1, 1, 0, 16, {0, 0x12, 0x34},
                                                                          {chunk("tRNS", be16(7))}),
                                fram_clip(1, 2, 0, 0, 1, 0, 1), dhdr(1, 1, 1, 1, 0, 0),
                                chunk("IDAT", zlib_compress({0, 0, 1})), iend(), mend()})},
    };
}

std::vector<test_frame> animation(uint32_t w, uint32_t h, uint32_t pixel_size, int frames, bool scroll, bool recolour)
{
    std::vector<test_frame> out;
    for (int i = 0; i < frames; ++i)
        out.push_back(make_frame(w, h, pixel_size, recolour ? uint32_t(i) : 0, scroll ? i * 2 : (i % 2)));
    return out;
}

bytes compress_in_memory(const bytes& input, bool scroll)
{
    run_options options;
    options.scroll = scroll;
    options.scroll_x = options.scroll_y = scroll ? 2 : 0;
    std::vector<uint8_t> copy = input;
    scroll_plan plan;
    if (scroll) {
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(fmemopen(copy.data(), copy.size(), "rb"), std::fclose);
        if (analyze_file(options, in.get(), plan) != 0)
            return {};
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(fmemopen(copy.data(), copy.size(), "rb"), std::fclose);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), std::fclose);
    uint64_t written = 0;
    uint32_t frames = 0;
    if (convert_file(options, in.get(), out.get(), written, frames, scroll ? &plan : nullptr) != 0)
        return {};
    std::fflush(out.get());
    std::rewind(out.get());
    bytes result;
    for (int c; (c = std::fgetc(out.get())) != EOF;)
        result.push_back(uint8_t(c));
    return result;
}

// A file's signature and chunks up to the end of its third image (or up to
// max_size bytes, at an image's end), then MEND: real frames in a seed small
// enough to mutate quickly. Empty when not even one image fits.
bytes corpus_prefix(const bytes& file, size_t max_size)
{
    bytes out(file.begin(), file.begin() + std::min<size_t>(8, file.size()));
    size_t images = 0;
    size_t at = 8;
    size_t image_end = 0;
    while (at + 12 <= file.size() && images < 3) {
        const size_t length = size_t(file[at]) << 24 | size_t(file[at + 1]) << 16 | size_t(file[at + 2]) << 8 |
                              file[at + 3];
        const size_t next = at + 12 + length;
        if (next > file.size() || next > max_size)
            break;
        if (std::string(file.begin() + long(at) + 4, file.begin() + long(at) + 8) == "IEND") {
            ++images;
            image_end = next;
        }
        at = next;
    }
    if (images == 0)
        return {};
    out.insert(out.end(), file.begin() + 8, file.begin() + long(image_end));
    const bytes mend = mngtest::chunk("MEND", {});
    out.insert(out.end(), mend.begin(), mend.end());
    return out;
}

// Files that sit on the edges the limits are about: empty and 1x1 frames, a
// header of 0x0 followed by frames, a frame larger than its data, a zlib bomb.
std::vector<std::pair<std::string, bytes>> edge_files()
{
    using mngtest::be32;
    using mngtest::cat;
    using mngtest::chunk;
    std::vector<std::pair<std::string, bytes>> out;
    const bytes mend = chunk("MEND", {});
    out.push_back({"empty_frames", cat({mngtest::signature(), chunk("MHDR", mngtest::mhdr_data(0, 0)),
                                        chunk("IHDR", mngtest::ihdr_data(0, 0, 2)),
                                        chunk("IDAT", mngtest::zlib_compress({})), chunk("IEND", {}),
                                        chunk("IHDR", mngtest::ihdr_data(0, 0, 2)),
                                        chunk("IDAT", mngtest::zlib_compress({})), chunk("IEND", {}), mend})});
    out.push_back({"huge_claim", cat({mngtest::signature(), chunk("MHDR", mngtest::mhdr_data(60000, 60000)),
                                      chunk("IHDR", mngtest::ihdr_data(60000, 60000, 2)),
                                      chunk("IDAT", mngtest::zlib_compress(bytes(100, 0))), chunk("IEND", {}),
                                      mend})});
    out.push_back({"zlib_bomb", cat({mngtest::signature(), chunk("MHDR", mngtest::mhdr_data(4000, 1)),
                                     chunk("IHDR", mngtest::ihdr_data(4000, 1, 3)),
                                     chunk("PLTE", {0, 0, 0, 255, 255, 255}),
                                     chunk("IDAT", mngtest::zlib_compress(bytes(40000, 0), 9)),
                                     chunk("IEND", {}), mend})});
    return out;
}

// Files for -a as tools write them: each PNG colour type and depth, filtered
// rows over several IDATs, tRNS, a global palette, text and colour-space
// chunks inside frames, frames of other sizes.
std::vector<std::pair<std::string, bytes>> any_files()
{
    using mngtest::cat;
    using mngtest::chunk;
    const bytes head = cat({mngtest::signature(), chunk("MHDR", mngtest::mhdr_data(6, 4, 25, 1))});
    const bytes mend = chunk("MEND", {});
    bytes rgb(6 * 4 * 3), index(6 * 4), packed2(2 * 4), packed1(4);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = uint8_t(i * 11);
    for (size_t i = 0; i < index.size(); ++i)
        index[i] = uint8_t(i % 5);
    for (size_t i = 0; i < packed2.size(); ++i)
        packed2[i] = uint8_t(0x1B + i * 0x40);
    for (size_t i = 0; i < packed1.size(); ++i)
        packed1[i] = uint8_t(0xA4 ^ i);
    bytes rgba;
    for (size_t i = 0; i < rgb.size(); i += 3)
        rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
    const bytes palette = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
    const bytes text = chunk("tEXt", {'T', 'i', 't', 'l', 'e', 0, 'x'});
    const bytes gama = chunk("gAMA", mngtest::be32(45455));
    std::vector<std::pair<std::string, bytes>> out;
    out.push_back({"any_rgb_filtered", cat({head, chunk("TERM", {0}), gama,
                                            mngtest::image_group(6, 4, 2, 8, rgb, text, 5, 3),
                                            mngtest::image_group(6, 4, 2, 16, mngtest::widened(rgb), {}, 4), mend})});
    out.push_back({"any_palette_depths",
                   cat({head, mngtest::image_group(6, 4, 3, 8, index, cat({chunk("PLTE", palette),
                                                                            chunk("tRNS", {255, 255})})),
                        mngtest::image_group(6, 4, 3, 2, packed2, chunk("PLTE", bytes(palette.begin(), palette.begin() + 12)), 1),
                        mngtest::image_group(6, 4, 0, 1, packed1, chunk("tIME", {7, 234, 1, 1, 0, 0, 0})), mend})});
    out.push_back({"any_global_palette", cat({head, chunk("PLTE", palette),
                                              mngtest::image_group(6, 4, 3, 8, index, chunk("PLTE", {})),
                                              mngtest::image_group(6, 4, 0, 4, bytes(12, 0x5C), {}, 2), mend})});
    out.push_back({"any_sizes", cat({head, mngtest::image_group(3, 2, 6, 8, bytes(rgba.begin(), rgba.begin() + 24)),
                                     chunk("FRAM", {}), mngtest::image_group(6, 4, 6, 8, rgba, gama, 3),
                                     mngtest::image_group(6, 4, 4, 16, mngtest::widened(bytes(48, 0xFF)), {}, 1),
                                     mend})});
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "Syntax: fuzz_seeds ANIMPRESS_DIR ANIMLIST_DIR [CORPUS_DIR]\n");
        return 1;
    }
    if (!std::freopen("/dev/null", "w", stdout))
        return 1;
    struct seed {
        const char* name;
        uint8_t options;  // the animpress target's option byte
        std::vector<test_frame> frames;
    };
    const seed seeds[] = {
        {"rgb_small", 0x00, animation(5, 3, 3, 3, false, false)},
        {"rgb_scroll", 0x01, animation(12, 6, 3, 4, true, false)},
        {"palette_recolour", 0x00, animation(6, 4, 1, 3, false, true)},
        {"palette_expand", 0x04, animation(4, 4, 1, 2, false, true)},
        {"rgb_reduce", 0x02, animation(6, 5, 3, 3, false, false)},
        {"one_pixel", 0x08, animation(1, 1, 3, 2, false, false)},
        // -z: frames of two blocks, one of them merged with its repeats.
        {"far_changes", 0x40, mngtest::far_change_frames({{1, 1}, {2, 2}, {2, 2}, {2, 2}, {3, 4}})},
        // -z: stored patches shown as parts of one frame.
        {"far_changes_stored", 0x40,
         mngtest::far_change_frames({{1, 1}, {2, 1}, {1, 1}, {2, 1}, {2, 2}, {2, 1}, {2, 2}, {1, 1}, {2, 2}, {1, 3}, {2, 1}})},
    };
    for (const auto& s : seeds) {
        const bytes file = mngtest::mng_file(s.frames);
        bytes with_options = {s.options};
        with_options.insert(with_options.end(), file.begin(), file.end());
        mngtest::write_file(std::string(argv[1]) + "/" + s.name, with_options);
        with_options[0] |= 0x10;
        mngtest::write_file(std::string(argv[1]) + "/" + s.name + ".crc", with_options);
        mngtest::write_file(std::string(argv[2]) + "/" + s.name + ".in", file);
        const bytes output = compress_in_memory(file, s.options & 1);
        if (!output.empty())
            mngtest::write_file(std::string(argv[2]) + "/" + s.name + ".out", output);
    }
    auto write_both = [&](const std::string& name, const bytes& file) {
        // Plain, with -s, and both again with the CRC repair of the targets;
        // with the repair and -a for the target on files (bit 6).
        for (uint8_t options : {uint8_t(0x00), uint8_t(0x01), uint8_t(0x10), uint8_t(0x11), uint8_t(0x50)}) {
            bytes with_options = {options};
            with_options.insert(with_options.end(), file.begin(), file.end());
            mngtest::write_file(std::string(argv[1]) + "/" + name + "." + std::to_string(options), with_options);
        }
        mngtest::write_file(std::string(argv[2]) + "/" + name, file);
    };
    for (const auto& [name, file] : edge_files())
        write_both(name, file);
    for (const auto& [name, file] : any_files())
        write_both(name, file);
    for (const auto& [name, file] : player_files())
        mngtest::write_file(std::string(argv[2]) + "/" + name, file);
    if (argc == 4) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(argv[3], error)) {
            if (entry.path().extension() != ".mng")
                continue;
            const bytes prefix = corpus_prefix(mngtest::read_file(entry.path().string()), 40000);
            if (!prefix.empty())
                write_both("corpus_" + entry.path().stem().string(), prefix);
        }
    }
    return 0;
}
