// A long recording made from a short one: the frames of a corpus file (every
// chunk between its MHDR and MEND) repeated, for the benchmarks that watch
// how a run grows with the input's length. Nothing of it is committed: the
// files are written into a temporary folder at the start of a run.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace recording_repeat {

using bytes = std::vector<uint8_t>;

inline uint32_t be32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

inline void put_be32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

inline uint32_t frame_count(const bytes& file)
{
    uint32_t frames = 0;
    for (size_t at = 8; at + 12 <= file.size(); at += 12 + be32(&file[at]))
        if (std::string(file.begin() + long(at) + 4, file.begin() + long(at) + 8) == "IHDR")
            ++frames;
    return frames;
}

// Writes `file` to `path` with its frames repeated `times` times; the MHDR's
// frame, layer and play-time counts say "unknown" (0), as a recorder that
// streams its output writes them. Returns the frames written, 0 when the
// file is not laid out so.
inline uint32_t frames_repeated(const bytes& file, int times, const std::string& path)
{
    const size_t header = 8;
    if (file.size() < header + 12 + 28 + 12)
        return 0;
    const size_t mhdr_end = header + 12 + be32(&file[header]);
    if (std::string(file.begin() + header + 4, file.begin() + header + 8) != "MHDR" || mhdr_end > file.size())
        return 0;
    const size_t mend_begin = file.size() - 12;
    if (std::string(file.begin() + long(mend_begin) + 4, file.begin() + long(mend_begin) + 8) != "MEND")
        return 0;
    bytes head(file.begin(), file.begin() + long(mhdr_end));
    uint8_t* const mhdr = &head[header + 4];  // type and data, as the CRC covers them
    put_be32(mhdr + 4 + 12, 0);               // nominal layer count
    put_be32(mhdr + 4 + 16, 0);               // nominal frame count
    put_be32(mhdr + 4 + 20, 0);               // nominal play time
    put_be32(mhdr + 4 + 28, uint32_t(crc32(0, mhdr, 4 + 28)));
    // Written piece by piece: the benchmark's own memory stays small.
    std::ofstream out(path, std::ios::binary);
    const auto put = [&out](const uint8_t* p, size_t n) { out.write(reinterpret_cast<const char*>(p), long(n)); };
    put(head.data(), head.size());
    uint32_t frames = 0;
    for (int k = 0; k < times; ++k) {
        put(file.data() + mhdr_end, mend_begin - mhdr_end);
        frames += frame_count(file);
    }
    put(file.data() + mend_begin, 12);
    return out ? frames : 0;
}

}  // namespace recording_repeat
