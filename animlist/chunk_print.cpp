#include "animlist/chunk_print.h"

#include <cstdio>

#include "common/byte_order.h"
#include "common/chunk_layouts.h"
#include "common/type_codes.h"

// Every field is printed only when its bytes lie wholly inside the data, so a
// short or empty chunk shows the fields it has and nothing is read past it.
// Numbers print through a signed conversion: 32-bit fields with the top bit
// set show as negative, as they are meant when they are locations.

namespace {

// A view of one chunk's data that answers whether a field is inside it.
struct chunk_view {
    const uint8_t* data;
    uint64_t length;

    bool has(uint64_t offset, uint64_t width) const { return offset + width <= length; }
    int byte(uint64_t offset) const { return data[offset]; }
    int u16(uint64_t offset) const { return be_read16(data + offset); }
    int s32(uint64_t offset) const { return static_cast<int>(int32_t(be_read32(data + offset))); }
};

// Prints " label:value" for a 32-bit signed field when it is inside.
void field32(const chunk_view& c, uint64_t offset, const char* label)
{
    if (c.has(offset, 4))
        std::printf(" %s:%d", label, c.s32(offset));
}

void field16(const chunk_view& c, uint64_t offset, const char* label)
{
    if (c.has(offset, 2))
        std::printf(" %s:%d", label, c.u16(offset));
}

void field8(const chunk_view& c, uint64_t offset, const char* label)
{
    if (c.has(offset, 1))
        std::printf(" %s:%d", label, c.byte(offset));
}

// Prints " label:word" with the word for the byte's value, "?" beyond the list.
void field_word(const chunk_view& c, uint64_t offset, const char* label, const char* const* words,
                int count)
{
    if (!c.has(offset, 1))
        return;
    int value = c.byte(offset);
    std::printf(" %s:%s", label, value < count ? words[value] : "?");
}

void mhdr_print(const chunk_view& c)
{
    field32(c, mhdr_layout::frame_width, "width");
    field32(c, mhdr_layout::frame_height, "height");
    field32(c, mhdr_layout::ticks_per_second, "tick");
    if (c.has(mhdr_layout::simplicity, 4))
        std::printf(" simplicity:%08xh", be_read32(c.data + mhdr_layout::simplicity));
}

void ihdr_print(const chunk_view& c)
{
    field32(c, ihdr_layout::width, "width");
    field32(c, ihdr_layout::height, "height");
    field8(c, ihdr_layout::bit_depth, "depth");
    field8(c, ihdr_layout::colour_type, "color_type");
    field8(c, ihdr_layout::compression, "compression");
    field8(c, ihdr_layout::filter, "filter");
    field8(c, ihdr_layout::interlace, "interlace");
}

void defi_print(const chunk_view& c)
{
    static const char* const visible_words[] = {"yes", "no"};
    static const char* const concrete_words[] = {"abstract", "concrete"};
    using namespace defi_layout;
    field16(c, object_id, "id");
    field_word(c, do_not_show, "visible", visible_words, 2);
    field_word(c, concrete, "concrete", concrete_words, 2);
    // The optional groups come whole or not at all.
    if (c.length >= length_located) {
        field32(c, x_location, "x");
        field32(c, y_location, "y");
    }
    if (c.length >= length_clipped) {
        field32(c, left_cb, "left");
        field32(c, right_cb, "right");
        field32(c, top_cb, "top");
        field32(c, bottom_cb, "bottom");
    }
}

void dhdr_print(const chunk_view& c)
{
    static const char* const image_words[] = {"unspecified", "png", "jng"};
    static const char* const delta_words[] = {
        "entire_replacement",      "block_addition",           "block_alpha_addition",
        "block_color_addition",    "block_replacement",        "block_alpha_replacement",
        "block_color_replacement", "no_change"};
    using namespace dhdr_layout;
    field16(c, object_id, "id");
    field_word(c, image_type, "img", image_words, 3);
    field_word(c, delta_type, "delta", delta_words, 8);
    if (c.length >= length_size) {
        field32(c, block_width, "width");
        field32(c, block_height, "height");
    }
    if (c.length >= length_located) {
        field32(c, block_x, "x");
        field32(c, block_y, "y");
    }
}

void fram_print(const chunk_view& c)
{
    field8(c, 0, "mode");
    if (c.length <= 1)
        return;
    // The name ends at the first zero byte, or runs to the end of the data.
    uint64_t s = 1;
    while (s < c.length && c.data[s] != 0)
        ++s;
    std::printf(" len:%d", static_cast<int>(s - 1));
    // The later fields are read where they lie when both the delay and the
    // timeout are present, whatever the change bytes say.
    field8(c, s + 1, "delay");
    field8(c, s + 2, "timeout");
    field8(c, s + 3, "clip");
    field8(c, s + 4, "syncid");
    field32(c, s + 5, "delay");
    field32(c, s + 9, "timeout");
    field8(c, s + 13, "dt");
    if (c.length >= s + 15)
        std::printf(" ...");
}

void move_print(const chunk_view& c)
{
    static const char* const move_words[] = {"replace", "add"};
    using namespace move_layout;
    field16(c, first_id, "id_from");
    field16(c, last_id, "id_to");
    field_word(c, move_type, "type", move_words, 2);
    field32(c, x_location, "x");
    field32(c, y_location, "y");
}

void pplt_print(const chunk_view& c)
{
    static const char* const type_words[] = {"replacement_rgb",   "delta_rgb",        "replacement_alpha",
                                        "delta_alpha",       "replacement_rgba", "delta_rgba"};
    if (!c.has(0, 1))
        return;
    field_word(c, 0, "type", type_words, 6);
    int delta_type = c.byte(0);
    uint64_t entry_width = delta_type <= 1 ? 3 : delta_type <= 3 ? 1 : 4;
    uint64_t offset = 1;
    while (offset < c.length) {
        int first = c.byte(offset);
        if (!c.has(offset + 1, 1)) {
            // The last index is missing: show the first and end there.
            std::printf(" %d:", first);
            return;
        }
        int last = c.byte(offset + 1);
        std::printf(" %d:%d", first, last);
        // A run that ends below its start has no size to step by.
        if (last < first)
            return;
        offset += 2 + uint64_t(last - first + 1) * entry_width;
    }
}

}  // namespace

void chunk_print(const uint8_t* type, const uint8_t* data, uint32_t length)
{
    std::printf("%c%c%c%c%6d", type[0], type[1], type[2], type[3], static_cast<int>(int32_t(length)));
    const chunk_view c{data, length};
    switch (be_read32(type)) {
    case type_mhdr: mhdr_print(c); break;
    case type_ihdr: ihdr_print(c); break;
    case type_defi: defi_print(c); break;
    case type_dhdr: dhdr_print(c); break;
    case type_fram: fram_print(c); break;
    case type_move: move_print(c); break;
    case type_pplt: pplt_print(c); break;
    default: break;
    }
    std::printf("\n");
}
