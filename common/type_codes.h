// Chunk types as their four letters read as one big-endian number; both programs
// compare and dispatch chunk types by these codes.
#pragma once
#include <cstdint>

// Turns a four-letter literal into a constant usable as a case label; the parameter takes exactly
// five chars, the letters and the closing null, so a literal of another length does not compile.
constexpr uint32_t make_type_code(const char (&name)[5])
{
    // Through uint8_t first, since a negative char would sign-extend and set the bits of the
    // letters before it.
    return (uint32_t(uint8_t(name[0])) << 24) | (uint32_t(uint8_t(name[1])) << 16) |
           (uint32_t(uint8_t(name[2])) << 8) | uint32_t(uint8_t(name[3]));
}

constexpr uint32_t type_mhdr = make_type_code("MHDR");
constexpr uint32_t type_ihdr = make_type_code("IHDR");
constexpr uint32_t type_plte = make_type_code("PLTE");
constexpr uint32_t type_idat = make_type_code("IDAT");
constexpr uint32_t type_iend = make_type_code("IEND");
constexpr uint32_t type_fram = make_type_code("FRAM");
constexpr uint32_t type_back = make_type_code("BACK");
constexpr uint32_t type_mend = make_type_code("MEND");
constexpr uint32_t type_defi = make_type_code("DEFI");
constexpr uint32_t type_dhdr = make_type_code("DHDR");
constexpr uint32_t type_pplt = make_type_code("PPLT");
constexpr uint32_t type_move = make_type_code("MOVE");
constexpr uint32_t type_show = make_type_code("SHOW");
// Case counts: the small t gives 0x74524E53, a capital would give 0x54524E53.
constexpr uint32_t type_trns = make_type_code("tRNS");

// Stops the build if the shifts change the letter order.
static_assert(type_ihdr == 0x49484452u && type_mend == 0x4D454E44u);
