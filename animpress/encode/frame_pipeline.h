// The output side of a conversion on several threads. The encoder places the
// frames in order on its own thread and hands each one here with its image
// datastreams still to deflate; they are deflated on the pool, several frames
// at once, and the frames (and the FRAMs between them) are written strictly in
// the order they came, with the progress line of each frame as it is written.
// So the output and every line are those of the one-thread run.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "animpress/encode/deferred_frame.h"
#include "animpress/encode/encoder_state.h"
#include "common/threads/ordered_window.h"

// A placed frame, deflated, in its turn: its failure's line reported, then
// completed and handed to -z's repeat merging (frame.merging, as it was when
// the frame was placed) or written. The one step both the pipeline and the
// placing without threads take. 0, or -1 after a message.
int deferred_frame_write(repeat_merge& merge, std::FILE* out, uint64_t& written, deferred_frame& frame);

class frame_pipeline {
public:
    // The frames deflate on the shared pool (`threads` threads, which the
    // input's decoding shares); at most `threads` * in_flight_per_thread frames wait
    // to be written, so the memory does not grow with the frame count.
    // on_frame_written runs after each frame is written (the progress line).
    frame_pipeline(unsigned threads, encoder_state& state, std::FILE* out, uint64_t& written,
                   std::function<void(uint32_t frames, uint64_t written)> on_frame_written);
    frame_pipeline(const frame_pipeline&) = delete;
    frame_pipeline& operator=(const frame_pipeline&) = delete;

    // Frames deflate unevenly (a key frame, or a large box, takes many times
    // a small delta): with two a thread, the placing waited on the slowest
    // one at the front (testsrc2 on 15 threads: 0.45 s instead of 0.35 s).
    static constexpr unsigned in_flight_per_thread = 4;

    // Takes the next frame. 0, or -1 when writing an earlier frame failed (the
    // failure's line is then in failure(), not printed).
    int frame_take(deferred_frame&& frame);

    // Takes an input FRAM to copy; ends_merging: it ends -z's repeat merging,
    // whose held frames are written before it. 0, or -1 as frame_take.
    int fram_take(const uint8_t* data, uint32_t length, bool ends_merging);

    // Writes everything taken. 0, or -1 as frame_take.
    int drain();

    bool failed() const { return entries_.stopped(); }
    const std::string& failure() const { return failure_; }
    uint32_t frames_written() const { return frames_written_; }

private:
    struct entry {
        bool is_fram = false;
        bool ends_merging = false;
        std::vector<uint8_t> fram;
        deferred_frame frame;
    };
    int entry_write(entry& e);
    // Writes the entries taken until at most `keep` wait. 0, or -1 as frame_take.
    int write_until(size_t keep);
    // Deflates the entry added last and writes what no longer fits. 0, or -1
    // as frame_take.
    int start_last();

    encoder_state& state_;
    std::FILE* out_;
    uint64_t& written_;
    std::function<void(uint32_t, uint64_t)> on_frame_written_;
    size_t limit_;
    ordered_window<entry> entries_;
    uint32_t frames_written_ = 0;
    std::string failure_;
};
