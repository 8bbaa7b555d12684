#include "animexpand/mng_output.h"

#include "common/byte_order.h"
#include "common/chunk_stream.h"
#include "common/error_report.h"
#include "common/type_codes.h"

int mng_begin(mng_writer& writer, std::FILE* out, uint32_t width, uint32_t height, uint32_t ticks_per_second)
{
    writer.out = out;
    writer.written = 0;
    writer.width = width;
    writer.height = height;
    writer.delay = 1;
    uint8_t mhdr[28] = {};
    be_write32(mhdr, width);
    be_write32(mhdr + 4, height);
    be_write32(mhdr + 8, ticks_per_second);
    // Layer count, frame count and play time stay 0, "not given".
    be_write32(mhdr + 24, 65);
    return signature_write(out, writer.written) == 0 && chunk_write(out, writer.written, type_mhdr, mhdr, 28) == 0
               ? 0
               : -1;
}

int mng_picture(mng_writer& writer, const std::vector<uint8_t>& chunks, uint64_t ticks)
{
    if (ticks != writer.delay) {
        if (ticks > 0xffffffffu) {
            error_message("A delay does not fit in a FRAM chunk");
            return -1;
        }
        // Framing mode 1, no name, a new default delay.
        uint8_t fram[10] = {1, 0, 2, 0, 0, 0};
        be_write32(fram + 6, uint32_t(ticks));
        if (chunk_write(writer.out, writer.written, type_fram, fram, sizeof fram) != 0)
            return -1;
        writer.delay = ticks;
    }
    if (std::fwrite(chunks.data(), 1, chunks.size(), writer.out) != chunks.size()) {
        io_error();
        return -1;
    }
    writer.written += chunks.size();
    return 0;
}

int mng_end(mng_writer& writer)
{
    return chunk_write(writer.out, writer.written, type_mend, nullptr, 0);
}
