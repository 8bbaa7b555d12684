// The reader that decodes frames ahead: it hands on the file's chunks and
// frames in order, never reads further ahead than it was allowed (memory must
// not grow with the frame count), and reads nothing past a chunk the caller
// has not handled yet.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "animpress/decode/decode_ahead.h"
#include "animpress/decode/frame_decode.h"
#include "common/chunk_stream.h"
#include "common/type_codes.h"
#include "tests/support/mng_builder.h"
#include "tests/support/stdio_file.h"
#include "tests/support/thread_count_scope.h"

using namespace mngtest;

namespace {

std::vector<test_frame> numbered_frames(uint32_t count)
{
    std::vector<test_frame> frames;
    for (uint32_t k = 0; k < count; ++k) {
        test_frame f{12, 5, 3, bytes(12 * 5 * 3), {}};
        for (size_t i = 0; i < f.pixels.size(); ++i)
            f.pixels[i] = uint8_t(i * 7 + k * 13);
        frames.push_back(f);
    }
    return frames;
}

}  // namespace

TEST(DecodeAhead, HandsOnEveryChunkAndFrameInOrderAndReadsNoFurtherThanAllowed)
{
    const std::vector<test_frame> frames = numbered_frames(30);
    const bytes file = mng_file(frames, true);
    const std::vector<size_t> starts = chunk_starts(file);
    // Where the group of frame k ends: each frame is FRAM, IHDR, IDAT, IEND after the MHDR.
    const auto frame_end = [&](size_t k) { return starts[std::min(starts.size() - 1, 1 + 4 * (k + 1))]; };

    for (const size_t ahead : {size_t(1), size_t(4)}) {
        for (const bool threads : {false, true}) {
            SCOPED_TRACE(std::to_string(ahead) + (threads ? " ahead on threads" : " ahead, in turn"));
            file_ptr in = memory_input(file);
            ASSERT_EQ(signature_read(in.get()), 0);
            run_options options;
            frame_image geometry;
            const thread_count_scope pool(3);
            decode_ahead source(in.get(), options, geometry, nullptr, threads ? ahead : 0);

            ahead_chunk chunk;
            ASSERT_EQ(source.next(chunk), 0);
            ASSERT_EQ(chunk.type, type_mhdr);
            // Nothing after the MHDR is read before the caller took its geometry.
            EXPECT_EQ(size_t(std::ftell(in.get())), starts[1]);
            ASSERT_EQ(mhdr_check(geometry, chunk.data.data(), uint32_t(chunk.data.size())), 0);

            size_t frame = 0;
            for (;;) {
                ASSERT_EQ(source.next(chunk), 0);
                if (chunk.type == type_mend)
                    break;
                // In its turn nothing is read past the chunk handed on; ahead,
                // no more than `ahead` frames past the one handed on.
                const size_t limit = threads ? frame_end(frame + ahead - 1) : frame_end(frame);
                EXPECT_LE(size_t(std::ftell(in.get())), limit) << "frame " << frame;
                if (chunk.type != type_ihdr) {
                    EXPECT_EQ(chunk.type, type_fram);
                    continue;
                }
                ahead_frame* decoded = nullptr;
                ASSERT_EQ(source.frame_wait(decoded), 0);
                ASSERT_LT(frame, frames.size());
                EXPECT_EQ(decoded->image.pixels, frames[frame].pixels) << "frame " << frame;
                EXPECT_EQ(decoded->image.pixel_size, 3u);
                ++frame;
            }
            EXPECT_EQ(frame, frames.size());
        }
    }
}
