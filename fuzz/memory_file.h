// The temporary files the in-memory fuzz targets convert through, and reading
// one back whole.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "common/file_closer.h"

inline std::vector<uint8_t> file_contents(std::FILE* f)
{
    std::vector<uint8_t> bytes;
    std::fflush(f);
    std::rewind(f);
    for (int c; (c = std::fgetc(f)) != EOF;)
        bytes.push_back(uint8_t(c));
    return bytes;
}
