#include "animpress/encode/sliced_deflate.h"

#include <algorithm>
#include <functional>
#include <new>

#include <zlib.h>

#include "common/error_report.h"
#include "common/threads/concurrent_tasks.h"

namespace {

constexpr size_t window_bytes = size_t(1) << 15;

// Raw deflate of in[begin, end), primed with the window before it; a slice
// other than the last ends with an empty stored block, on a byte boundary,
// so that the next one's bits follow it. false when memory runs out.
bool slice_deflate(int level, const std::vector<uint8_t>& in, size_t begin, size_t end, bool last,
                   std::vector<uint8_t>& out)
{
    z_stream s{};
    if (deflateInit2(&s, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    bool ok = true;
    if (begin != 0) {
        const size_t primed = std::min(begin, window_bytes);
        ok = deflateSetDictionary(&s, in.data() + begin - primed, uInt(primed)) == Z_OK;
    }
    try {
        // The bound, and room for the flush's stored block.
        out.assign(size_t(deflateBound(&s, uLong(end - begin))) + 16, 0);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    if (ok) {
        s.next_in = const_cast<Bytef*>(in.data() + begin);
        s.avail_in = uInt(end - begin);
        s.next_out = out.data();
        s.avail_out = uInt(out.size());
        const int rc = deflate(&s, last ? Z_FINISH : Z_SYNC_FLUSH);
        ok = last ? rc == Z_STREAM_END : rc == Z_OK && s.avail_in == 0 && s.avail_out != 0;
        out.resize(out.size() - s.avail_out);
    }
    deflateEnd(&s);
    return ok;
}

}  // namespace

size_t deflate_slices(size_t bytes)
{
    const size_t rounded = bytes / deflate_slice_bytes + (bytes % deflate_slice_bytes >= deflate_slice_bytes / 2);
    return std::max<size_t>(rounded, 1);
}

int sliced_deflate(int level, const std::vector<uint8_t>& in, std::vector<uint8_t>& out)
{
    // No slice is longer than one and a half deflate_slice_bytes, plus the
    // remainder: their lengths fit zlib's 32-bit counts.
    const size_t slices = deflate_slices(in.size());
    const size_t length = in.size() / slices;
    std::vector<std::vector<uint8_t>> parts;
    std::vector<std::function<int()>> tasks;
    try {
        parts.resize(slices);
        for (size_t i = 0; i < slices; ++i)
            tasks.emplace_back([&, i] {
                const size_t begin = i * length;
                const size_t end = i + 1 == slices ? in.size() : begin + length;
                if (slice_deflate(level, in, begin, end, i + 1 == slices, parts[i]))
                    return 0;
                low_memory();
                return -1;
            });
    } catch (const std::bad_alloc&) {
        low_memory();
        return -1;
    }
    std::vector<task_outcome> outcomes;
    tasks_run(tasks, outcomes);
    if (outcomes_report(outcomes) != 0)
        return -1;
    size_t total = 6;
    for (const std::vector<uint8_t>& p : parts)
        total += p.size();
    try {
        out.clear();
        out.reserve(total);
    } catch (const std::bad_alloc&) {
        low_memory();
        return -1;
    }
    // The zlib header compress2 writes at this level, the slices, the Adler-32.
    const int flevel = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    const unsigned header = (0x78u << 8) | unsigned(flevel << 6);
    out.push_back(uint8_t(header >> 8));
    out.push_back(uint8_t((header + (31 - header % 31) % 31) & 0xFF));
    for (const std::vector<uint8_t>& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    const uLong adler = adler32_z(adler32(0L, Z_NULL, 0), in.data(), in.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(adler >> shift));
    return 0;
}
