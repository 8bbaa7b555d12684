// How the tolerant reader sorts the chunks it meets.
#pragma once
#include <cstdint>

#include "common/type_codes.h"

namespace any_kind {

constexpr uint32_t trns = make_type_code("tRNS");
constexpr uint32_t text = make_type_code("tEXt");
constexpr uint32_t ztxt = make_type_code("zTXt");
constexpr uint32_t itxt = make_type_code("iTXt");
constexpr uint32_t gama = make_type_code("gAMA");
constexpr uint32_t srgb = make_type_code("sRGB");
constexpr uint32_t chrm = make_type_code("cHRM");
constexpr uint32_t iccp = make_type_code("iCCP");
constexpr uint32_t back = make_type_code("BACK");
constexpr uint32_t defi = make_type_code("DEFI");

// The first letter's case bit: clear for a chunk a reader must understand.
constexpr bool is_critical(uint32_t type)
{
    return (type & 0x20000000u) == 0;
}

constexpr bool is_text(uint32_t type)
{
    return type == text || type == ztxt || type == itxt;
}

constexpr bool is_colour_space(uint32_t type)
{
    return type == gama || type == srgb || type == chrm || type == iccp;
}

// Critical MNG chunks that change nothing a plain frame sequence shows:
// the end action, the background colour and the seek points.
constexpr bool is_harmless_control(uint32_t type)
{
    return type == make_type_code("TERM") || type == make_type_code("BACK") || type == make_type_code("SAVE") ||
           type == make_type_code("SEEK");
}

// The chunks of a JNG image: lossy data, which no exact output can hold.
constexpr bool is_jng(uint32_t type)
{
    return type == make_type_code("JHDR") || type == make_type_code("JDAT") || type == make_type_code("JDAA") ||
           type == make_type_code("JSEP");
}

// MNG and JNG chunks that make more of a file than frames one after another:
// objects and their placement, delta images, loops, JNG images.
constexpr bool is_construct(uint32_t type)
{
    constexpr uint32_t constructs[] = {
        make_type_code("DEFI"), make_type_code("BASI"), make_type_code("CLON"), make_type_code("PAST"),
        make_type_code("DISC"), make_type_code("MOVE"), make_type_code("CLIP"), make_type_code("SHOW"),
        make_type_code("LOOP"), make_type_code("ENDL"), make_type_code("DHDR"), make_type_code("PROM"),
        make_type_code("IPNG"), make_type_code("PPLT"), make_type_code("IJNG"), make_type_code("DROP"),
        make_type_code("DBYK"), make_type_code("ORDR"), make_type_code("MAGN"), make_type_code("JHDR"),
        make_type_code("JDAT"), make_type_code("JDAA"), make_type_code("JSEP"),
    };
    for (uint32_t c : constructs)
        if (type == c)
            return true;
    return false;
}

}  // namespace any_kind
