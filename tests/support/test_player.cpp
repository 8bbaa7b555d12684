// Written from the MNG 1.0 and PNG rules alone, so that it can judge animpress
// output without sharing a line of its code. It is deliberately strict: any
// chunk it does not expect in this system's files stops it with a reason.
#include "tests/support/test_player.h"

#include <zlib.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

namespace mngtest {

namespace {

// Guards the allocations that a hostile header could ask for.
constexpr uint64_t max_pixels = uint64_t(1) << 26;

// Reads big-endian, the byte order of MNG and PNG integers. The caller must have checked that four
// bytes are there.
uint32_t get32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Two's complement, so FF FF FF FE reads as -2: DEFI and MOVE can place an object left of or above
// the frame's origin.
int32_t get_signed32(const uint8_t* p)
{
    return int32_t(get32(p));
}

uint32_t get16(const uint8_t* p)
{
    return (uint32_t(p[0]) << 8) | p[1];
}

// A view of one chunk: data points into the file's bytes and owns nothing. next_chunk overwrites
// the one it is given, so what is needed later must be copied first, as the image loops do with
// zdata.
struct raw_chunk {
    std::string type;
    const uint8_t* data = nullptr;
    uint32_t length = 0;
};

// A decoded image and its place in the frame. pixels holds height rows of width * pixel_size
// bytes, with no filter bytes or padding. The 64-bit location leaves room for relative MOVEs to
// add up past the 32-bit range.
struct image_object {
    bool defined = false;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pixel_size = 0;   // 1 palette index, 3 RGB
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> palette;  // RGB triples, entry count = size / 3
    int64_t x = 0;
    int64_t y = 0;
};

// Picks the neighbour nearest to a + b - c, in int because that sum can leave the byte range. Ties
// go to a, then b, then c, an order that encoder and decoder must share. With a = 10, b = 20 and c
// = 12 the estimate is 18, the distances are 8, 2 and 6, and b is returned.
uint8_t paeth(uint8_t a, uint8_t b, uint8_t c)
{
    const int p = int(a) + int(b) - int(c);
    const int pa = p > a ? p - a : a - p;
    const int pb = p > b ? p - b : b - p;
    const int pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

// Plays one file in a single pass. play reads chunks through next_chunk and gives each to
// top_level; the image handlers decode into an image_object and pass it to show, which makes the
// frame. A handler that returns false has already recorded the reason with fail, so callers just
// return. The file and the sink are not copied and must outlive the player, and run moves the
// result out, so it is good for one call.
class player {
public:
    player(const std::vector<uint8_t>& file, const frame_sink* sink) : file_(file), sink_(sink) {}

    play_result run()
    {
        play();
        return std::move(result_);
    }

private:
    const std::vector<uint8_t>& file_;
    const frame_sink* sink_;
    size_t at_ = 0;
    play_result result_;
    bool stopped_ = false;  // the sink asked for no more frames

    uint32_t frame_w_ = 0, frame_h_ = 0;
    image_object object_;                // object 1, the canvas of animpress output
    std::optional<std::pair<int64_t, int64_t>> defi_location_;  // a DEFI waiting for its IHDR

    // Returns false so that a handler can record the reason and leave in one statement. at_ is
    // still at the chunk's start when its length or CRC is wrong, but already past the chunk when
    // its contents are.
    bool fail(const std::string& why)
    {
        result_.ok = false;
        result_.error = why + " (at byte " + std::to_string(at_) + ")";
        return false;
    }

    // Advances at_ only when both length and CRC hold. The smallest chunk is 12 bytes: length,
    // type and CRC with no data between them.
    bool next_chunk(raw_chunk& c)
    {
        if (file_.size() - at_ < 12)
            return fail("file ends before MEND");
        const uint32_t length = get32(&file_[at_]);
        // At least 12 bytes are left here, so the subtraction cannot wrap. With 20 bytes left, a
        // length of 8 just fits and 9 fails.
        if (length > 0x7fffffffu || length > file_.size() - at_ - 12)
            return fail("chunk length runs past the end of the file");
        c.type.assign(reinterpret_cast<const char*>(&file_[at_ + 4]), 4);
        c.data = &file_[at_ + 8];
        c.length = length;
        uLong crc = crc32(0L, &file_[at_ + 4], 4);
        // For an empty chunk c.data still points at a real byte, the first of the stored CRC. A
        // null pointer would make crc32 start over and lose the type's part.
        crc = crc32(crc, c.data, uInt(length));
        if (uint32_t(crc) != get32(&file_[at_ + 8 + length]))
            return fail("bad CRC in " + c.type);
        at_ += 12 + size_t(length);
        return true;
    }

    // PNG and MNG mark a chunk that a decoder may skip by a lower-case first letter: tEXt is one,
    // IDAT is not.
    static bool ancillary(const std::string& type) { return type[0] >= 'a' && type[0] <= 'z'; }

    // ok becomes true in two places only, at MEND and when the sink has stopped the play; the
    // other ways out follow a fail. Bytes after MEND are not looked at.
    void play()
    {
        static const uint8_t mng_sig[8] = {0x8A, 0x4D, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
        if (file_.size() < 8 || std::memcmp(file_.data(), mng_sig, 8) != 0) {
            fail("not an MNG signature");
            return;
        }
        at_ = 8;
        raw_chunk c;
        if (!next_chunk(c))
            return;
        if (c.type != "MHDR" || c.length != 28) {
            fail("the first chunk is not a 28-byte MHDR");
            return;
        }
        frame_w_ = get32(c.data);
        frame_h_ = get32(c.data + 4);
        // The product is taken in 64 bits, since 65536 x 65536 would wrap to 0 in 32 and pass the
        // limit.
        if (frame_w_ == 0 || frame_h_ == 0 || uint64_t(frame_w_) * frame_h_ > max_pixels) {
            fail("unsupported frame size");
            return;
        }
        while (!stopped_) {
            if (!next_chunk(c))
                return;
            if (c.type == "MEND") {
                result_.ok = true;
                return;
            }
            if (!top_level(c))
                return;
        }
        result_.ok = true;
    }

    // Image chunks such as IDAT are consumed inside png_image and delta_image, so one that turns
    // up here is out of place and fails. FRAM is accepted unread: framing modes and delays do not
    // affect the frames produced.
    bool top_level(const raw_chunk& c)
    {
        if (c.type == "FRAM")
            return true;
        if (c.type == "DEFI")
            return defi(c);
        if (c.type == "IHDR")
            return png_image(c);
        if (c.type == "DHDR")
            return delta_image(c);
        if (c.type == "MOVE")
            return move(c);
        if (ancillary(c.type))
            return true;
        return fail("unexpected chunk " + c.type);
    }

    // Leaves object_ as it is. The location waits in defi_location_ until the next IHDR takes it,
    // so the old object 1 stays in use until its successor has been decoded.
    bool defi(const raw_chunk& c)
    {
        const uint32_t n = c.length;
        // DEFI may leave out fields from its end: 2 bytes are the id alone, 12 reach to the end of
        // the location, and 28 include the clipping limits.
        if (n != 2 && n != 3 && n != 4 && n != 12 && n != 28)
            return fail("DEFI of bad length");
        if (get16(c.data) != 1)
            return fail("DEFI for an object other than 1");
        if (n >= 3 && c.data[2] > 1)
            return fail("DEFI with a bad do-not-show flag");
        // Set even when the DEFI gives no location, because png_image tells object 1 from object 0
        // by whether this holds a value.
        defi_location_ = std::pair<int64_t, int64_t>(0, 0);
        if (n >= 12)
            defi_location_ = std::pair<int64_t, int64_t>(get_signed32(c.data + 4), get_signed32(c.data + 8));
        return true;
    }

    // Makes no frame itself; the new place shows with the next delta image. For an object at (4,
    // 0), the values (-2, 3) lead to (-2, 3) with type 0 and to (2, 3) with type 1. Ranges that do
    // not take in object 1 are passed over.
    bool move(const raw_chunk& c)
    {
        if (c.length != 13)
            return fail("MOVE of bad length");
        const uint32_t from = get16(c.data), to = get16(c.data + 2);
        const uint8_t type = c.data[4];
        if (from > to)
            return fail("MOVE with first id above last id");
        if (type > 1)
            return fail("MOVE of unknown type");
        if (from <= 1 && 1 <= to && object_.defined) {
            const int64_t x = get_signed32(c.data + 5), y = get_signed32(c.data + 9);
            if (type == 0) {
                object_.x = x;
                object_.y = y;
            } else {
                object_.x += x;
                object_.y += y;
            }
        }
        return true;
    }

    // Inflates the concatenated IDAT data of one image and undoes the row
    // filters into `out` (rows * row_bytes bytes).
    bool unfilter_rows(const std::vector<uint8_t>& zdata, uint32_t row_bytes, uint32_t rows, uint32_t bpp,
                       std::vector<uint8_t>& out)
    {
        // Each row has a filter byte in front: 2 rows of 6 bytes need 14.
        const uint64_t expected = (uint64_t(row_bytes) + 1) * rows;
        std::vector<uint8_t> raw(size_t(expected) + 1);  // one spare byte shows surplus data
        z_stream zs{};
        if (inflateInit(&zs) != Z_OK)
            return fail("inflateInit failed");
        zs.next_in = const_cast<Bytef*>(zdata.data());
        zs.avail_in = uInt(zdata.size());
        zs.next_out = raw.data();
        zs.avail_out = uInt(raw.size());
        const int rc = inflate(&zs, Z_FINISH);
        const uint64_t got = zs.total_out;
        inflateEnd(&zs);
        if (rc != Z_STREAM_END) {
            // Surplus data fills the spare byte and stops inflate with the same code as a stream
            // that is cut short, so the count has to be tested before the code.
            if (got > expected)
                return fail("image data inflates to more than its rows");
            if (rc == Z_BUF_ERROR || rc == Z_OK)
                return fail("image data is cut short");
            return fail("corrupt image data");
        }
        // A stream can end properly and still hold too few bytes, or one too many.
        if (got != expected)
            return fail("image data inflates to " + std::to_string(got) + " bytes, rows need " +
                        std::to_string(expected));
        out.assign(size_t(rows) * row_bytes, 0);
        for (uint32_t r = 0; r < rows; ++r) {
            const uint8_t filter = raw[size_t(r) * (row_bytes + 1)];
            const uint8_t* in = &raw[size_t(r) * (row_bytes + 1) + 1];
            uint8_t* cur = &out[size_t(r) * row_bytes];
            const uint8_t* prev = r ? cur - row_bytes : nullptr;
            // The neighbours are bytes already rebuilt, not filtered ones: a is one pixel to the
            // left, b is above, and cc is above a. Those outside the image count as 0. Stepping
            // back by bpp predicts red from red in RGB data.
            for (uint32_t i = 0; i < row_bytes; ++i) {
                const uint8_t a = i >= bpp ? cur[i - bpp] : 0;
                const uint8_t b = prev ? prev[i] : 0;
                const uint8_t cc = (prev && i >= bpp) ? prev[i - bpp] : 0;
                uint8_t v = 0;
                switch (filter) {
                case 0: v = in[i]; break;
                case 1: v = uint8_t(in[i] + a); break;
                case 2: v = uint8_t(in[i] + b); break;
                // The sum must be wider than a byte before it is halved: 200 and 100 give 150,
                // while a sum cut to a byte would be 44 and give 22.
                case 3: v = uint8_t(in[i] + ((unsigned(a) + b) >> 1)); break;
                case 4: v = uint8_t(in[i] + paeth(a, b, cc)); break;
                default: return fail("unknown row filter " + std::to_string(filter));
                }
                cur[i] = v;
            }
        }
        return true;
    }

    // The limit of 768 bytes is 256 RGB triples, as many as a one-byte index can reach. The new
    // palette replaces the old one whole, whatever its length was.
    bool palette_chunk(const raw_chunk& c, std::vector<uint8_t>& palette)
    {
        if (c.length == 0 || c.length % 3 != 0 || c.length > 768)
            return fail("PLTE of bad length");
        palette.assign(c.data, c.data + c.length);
        return true;
    }

    // Reads chunks up to IEND, collecting the IDAT data, and decodes only then, because the zlib
    // stream runs on across IDAT boundaries. The image is built in img, so a failure on the way
    // leaves object_ untouched.
    bool png_image(const raw_chunk& ihdr)
    {
        if (ihdr.length != 13)
            return fail("IHDR of bad length");
        image_object img;
        img.width = get32(ihdr.data);
        img.height = get32(ihdr.data + 4);
        const uint8_t depth = ihdr.data[8], colour = ihdr.data[9];
        if (img.width == 0 || img.height == 0 || uint64_t(img.width) * img.height > max_pixels)
            return fail("unsupported image size");
        if (depth != 8 || (colour != 2 && colour != 3))
            return fail("only 8-bit RGB or palette images are supported");
        if (ihdr.data[10] != 0 || ihdr.data[11] != 0)
            return fail("unknown compression or filter method");
        if (ihdr.data[12] != 0)
            return fail("interlaced images are not supported");
        img.pixel_size = colour == 3 ? 1 : 3;

        std::vector<uint8_t> zdata;
        bool seen_idat = false, idat_ended = false;
        raw_chunk c;
        for (;;) {
            if (!next_chunk(c))
                return false;
            if (c.type == "IEND")
                break;
            if (c.type == "PLTE") {
                if (seen_idat || !img.palette.empty())
                    return fail("PLTE out of place");
                if (!palette_chunk(c, img.palette))
                    return false;
                if (colour == 2)
                    img.palette.clear();  // a suggested palette only
            } else if (c.type == "IDAT") {
                if (idat_ended)
                    return fail("IDAT chunks are not consecutive");
                if (colour == 3 && img.palette.empty())
                    return fail("palette image without PLTE before IDAT");
                seen_idat = true;
                zdata.insert(zdata.end(), c.data, c.data + c.length);
            } else if (ancillary(c.type)) {
                // Before the first IDAT this stays false. After one it closes the run, so that a
                // further IDAT is refused.
                idat_ended = seen_idat;
            } else {
                return fail("unexpected chunk " + c.type + " in a PNG image");
            }
        }
        if (!seen_idat)
            return fail("PNG image without IDAT");
        // max_pixels holds the width to 2^26, so width * 3 fits in 32 bits.
        if (!unfilter_rows(zdata, img.width * img.pixel_size, img.height, img.pixel_size, img.pixels))
            return false;
        img.defined = true;
        if (defi_location_) {
            // A DEFI names object 1: it persists, and delta images and MOVE refer to it.
            img.x = defi_location_->first;
            img.y = defi_location_->second;
            // Cleared so that a later IHDR without a DEFI of its own is taken as object 0 and does
            // not replace object 1.
            defi_location_.reset();
            object_ = std::move(img);
            return show(object_);
        }
        // Without DEFI the image is object 0, shown once at (0, 0).
        return show(img);
    }

    // Changes object_ in place and shows it again at its current location. Type 0 replaces all
    // pixels, 1 adds to a block, 4 replaces a block and 7 leaves the pixels alone; palette chunks
    // may come with each of them. The changes persist, so each delta builds on the result of the
    // one before.
    bool delta_image(const raw_chunk& dhdr)
    {
        const uint32_t n = dhdr.length;
        if (n != 4 && n != 12 && n != 20)
            return fail("DHDR of bad length");
        if (get16(dhdr.data) != 1 || !object_.defined)
            return fail("DHDR for an object that does not exist");
        const uint8_t image_type = dhdr.data[2], delta_type = dhdr.data[3];
        if (image_type > 1)
            return fail("DHDR of an image type other than PNG");
        // A DHDR that leaves out its size or location means the whole object at (0, 0).
        uint32_t bw = object_.width, bh = object_.height, bx = 0, by = 0;
        if (n >= 12) {
            bw = get32(dhdr.data + 4);
            bh = get32(dhdr.data + 8);
        }
        if (n >= 20) {
            bx = get32(dhdr.data + 12);
            by = get32(dhdr.data + 16);
        }
        switch (delta_type) {
        case 0:
            if (n == 20 && (bx != 0 || by != 0))
                return fail("whole-image replacement with a block location");
            if (bw != object_.width || bh != object_.height)
                return fail("whole-image replacement of another size (resizing is not supported)");
            break;
        case 1:
        case 4:
            if (n != 20)
                return fail("block delta without a block location");
            // This keeps the writes to object_.pixels below in bounds. The sums are 64-bit so that
            // a huge bx cannot wrap back into range.
            if (uint64_t(bx) + bw > object_.width || uint64_t(by) + bh > object_.height)
                return fail("delta block outside the object");
            break;
        case 7:
            break;
        default:
            return fail("delta type " + std::to_string(delta_type) + " is not supported");
        }

        std::vector<uint8_t> zdata;
        bool seen_idat = false, seen_palette = false;
        raw_chunk c;
        for (;;) {
            if (!next_chunk(c))
                return false;
            if (c.type == "IEND")
                break;
            if (c.type == "PLTE" || c.type == "PPLT") {
                if (seen_idat || seen_palette)
                    return fail(c.type + " out of place in a delta image");
                if (object_.pixel_size != 1)
                    return fail(c.type + " in a delta image of an RGB object");
                seen_palette = true;
                // Either one changes the object's palette for later frames too. The stored indices
                // stay as they are, so a palette chunk alone is enough to recolour the image.
                if (c.type == "PLTE" ? !palette_chunk(c, object_.palette) : !pplt(c))
                    return false;
            } else if (c.type == "IDAT") {
                if (delta_type == 7)
                    return fail("IDAT in a no-change delta image");
                seen_idat = true;
                zdata.insert(zdata.end(), c.data, c.data + c.length);
            } else if (ancillary(c.type)) {
                continue;
            } else {
                return fail("unexpected chunk " + c.type + " in a delta image");
            }
        }
        // An empty block has no rows to decode, and there would be no element of block to point
        // at.
        if (delta_type != 7 && bw != 0 && bh != 0) {
            if (!seen_idat)
                return fail("delta image without IDAT");
            std::vector<uint8_t> block;
            const uint32_t ps = object_.pixel_size;
            if (!unfilter_rows(zdata, bw * ps, bh, ps, block))
                return false;
            const size_t stride = size_t(object_.width) * ps;
            for (uint32_t r = 0; r < bh; ++r) {
                // For an RGB object 10 pixels wide, stride is 30, and the first row of a block at
                // (2, 1) starts at byte 1 * 30 + 2 * 3 = 36.
                uint8_t* dst = &object_.pixels[(size_t(by) + r) * stride + size_t(bx) * ps];
                const uint8_t* src = &block[size_t(r) * bw * ps];
                // Type 1 adds byte by byte modulo 256, so a decrease is stored as its wrapped
                // difference: 250 + 10 gives 4. Types 0 and 4 copy.
                for (size_t i = 0; i < size_t(bw) * ps; ++i)
                    dst[i] = delta_type == 1 ? uint8_t(dst[i] + src[i]) : src[i];
            }
        }
        return show(object_);
    }

    // Type 0 (replacement RGB) only. A run past the current palette end
    // lengthens it; entries skipped over on the way become black.
    bool pplt(const raw_chunk& c)
    {
        if (c.length < 1)
            return fail("empty PPLT");
        if (c.data[0] != 0)
            return fail("PPLT delta type " + std::to_string(c.data[0]) + " is not supported");
        std::vector<uint8_t>& pal = object_.palette;
        size_t i = 1;
        while (i < c.length) {
            // Each run is two index bytes followed by its triples. i is below c.length here, so
            // the subtraction cannot wrap.
            if (c.length - i < 2)
                return fail("PPLT run cut short");
            const uint32_t first = c.data[i], last = c.data[i + 1];
            if (first > last)
                return fail("PPLT run with first index above last");
            // Both ends count: a run from 2 to 4 has three entries, 9 bytes of colour, and
            // lengthens a shorter palette to 15 bytes. last is one byte, so the palette cannot
            // grow past 768.
            const size_t bytes = size_t(last - first + 1) * 3;
            if (c.length - i - 2 < bytes)
                return fail("PPLT run cut short");
            if (pal.size() < size_t(last + 1) * 3)
                pal.resize(size_t(last + 1) * 3, 0);
            std::memcpy(&pal[size_t(first) * 3], c.data + i + 2, bytes);
            i += 2 + bytes;
        }
        return true;
    }

    // Frame pixel (x, y) is object pixel (x - ox, y - oy); black elsewhere, and
    // black for an index that the palette does not reach.
    bool show(const image_object& img)
    {
        played_frame f;
        f.width = frame_w_;
        f.height = frame_h_;
        f.rgb.assign(size_t(frame_w_) * frame_h_ * 3, 0);
        const size_t entries = img.palette.size() / 3;
        for (uint32_t y = 0; y < frame_h_; ++y) {
            // Signed, so that a frame pixel left of or above the object comes out negative and
            // stays black: with img.x = 3, column 1 gives ox = -2.
            const int64_t oy = int64_t(y) - img.y;
            if (oy < 0 || oy >= int64_t(img.height))
                continue;
            for (uint32_t x = 0; x < frame_w_; ++x) {
                const int64_t ox = int64_t(x) - img.x;
                if (ox < 0 || ox >= int64_t(img.width))
                    continue;
                uint8_t* dst = &f.rgb[(size_t(y) * frame_w_ + x) * 3];
                const size_t at = size_t(oy) * img.width + size_t(ox);
                if (img.pixel_size == 3) {
                    std::memcpy(dst, &img.pixels[at * 3], 3);
                } else if (img.pixels[at] < entries) {
                    std::memcpy(dst, &img.palette[size_t(img.pixels[at]) * 3], 3);
                }
            }
        }
        // A frame given to the sink is not kept, so a long file needs memory for one frame at a
        // time; without a sink the frames collect in the result. The frame at which the sink says
        // stop is still counted.
        if (sink_ && *sink_) {
            if (!(*sink_)(f))
                stopped_ = true;
        } else {
            result_.frames.push_back(std::move(f));
        }
        ++result_.frame_count;
        return true;
    }
};

}  // namespace

play_result play_mng(const std::vector<uint8_t>& file)
{
    return player(file, nullptr).run();
}

// The sink is called while the file is being read, so it may already have received frames when a
// later chunk makes the play fail.
play_result play_mng(const std::vector<uint8_t>& file, const frame_sink& sink)
{
    return player(file, &sink).run();
}

// A file that cannot be opened is reported through error, as a malformed one is, and not by an
// exception.
play_result play_mng_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        play_result r;
        r.error = "cannot read " + path;
        return r;
    }
    const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return play_mng(file);
}

}  // namespace mngtest
