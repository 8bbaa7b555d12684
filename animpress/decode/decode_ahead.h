// The input read ahead of its turn. The top-level chunks are read in file
// order on the caller's thread (which is cheap); each frame's rows are
// inflated on the pool, with the colour work the options ask for, while the
// frames before it are placed; and everything comes out in file order. A
// failure met ahead is kept and reported in its turn, so the lines of a run
// are those of reading the file one step after the other.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "animpress/decode/any_input.h"
#include "animpress/decode/colour_scan.h"
#include "animpress/decode/frame_image.h"
#include "animpress/options/run_options.h"
#include "common/threads/ordered_window.h"

// One frame of the input, decoded.
struct ahead_frame {
    frame_image image;
    colour_ahead colour;        // what colour_ahead_take did for it ahead
    std::vector<uint8_t> idat;  // its IDAT data, until the rows are inflated
    uint32_t idat_crc = 0;      // the CRC the file stores for it, checked with the rows
    any_group group;            // -a: its chunks, until it is decoded
    int status = 0;             // 0, or -1 with its line in failure; 1: -a's any_group_finish is due
    std::string failure;
    // Whether it takes a step in file order once decoded (-a: laid over the
    // picture before; -r: followed by the palette chain), whether that step
    // lays it over the picture, and (under the reader's laying lock) whether
    // it is decoded and whether its step is done ("laid").
    bool to_lay = false;
    bool over_picture = false;
    bool lay_ready = false;
    bool laid = false;
};

// A top-level chunk as next() hands it on.
struct ahead_chunk {
    uint32_t type = 0;
    std::vector<uint8_t> data;
};

class decode_ahead {
public:
    // `geometry` is the caller's record of the input MHDR, which it fills when
    // it handles that chunk; `any` is the tolerant reader under -a, else null.
    // frames_ahead 0: nothing is done ahead; every step runs in its turn on
    // the caller's thread and prints its failure as it meets it. Otherwise at
    // most `frames_ahead` frames are read ahead of the one handed on, and
    // decoded on the shared pool.
    decode_ahead(std::FILE* in, const run_options& options, const frame_image& geometry, any_input* any,
                 size_t frames_ahead);
    ~decode_ahead();
    decode_ahead(const decode_ahead&) = delete;
    decode_ahead& operator=(const decode_ahead&) = delete;

    // The next top-level chunk into `chunk`; for an IHDR, frame_wait gives its
    // frame. Ahead, nothing past a chunk other than IHDR and FRAM is read
    // until the caller has handled it (MHDR sets the geometry, -a's global
    // PLTE and tRNS change how later frames read). 0, or -1 on a failure
    // (see failure_report).
    int next(ahead_chunk& chunk);

    // The frame of the IHDR that next() handed on last, read and decoded. It
    // stays valid until the next call of next(). 0, or -1 on a failure.
    int frame_wait(ahead_frame*& frame);

    // Takes over the frame frame_wait gave (for a caller that keeps frames
    // longer), and gives such a frame back for its buffers to be used again.
    std::unique_ptr<ahead_frame> frame_keep();
    void frame_give_back(std::unique_ptr<ahead_frame> frame);

    // The pool the encoder takes its frame snapshots from, given once it is
    // known that it compares frames ahead: the frames decoded from then on
    // are copied into it on the pool. Without it the first frames read
    // ahead were copied on the placing thread in their turn (a fifth of
    // that thread's work on pan_mixed -s 8x8 on 15 threads).
    void snapshot_pool_offer(const std::shared_ptr<snapshot_pool>& pool) { hint_.pool_publish(pool); }

    // Reports the line of the failure next or frame_wait met (ahead, it was
    // kept; otherwise it was printed then). Returns -1.
    int failure_report();

private:
    struct entry {
        ahead_chunk chunk;
        std::unique_ptr<ahead_frame> frame;  // an IHDR's, decoded ahead
        int status = 0;       // reading the chunk failed: -1 with its line in failure
        std::string failure;
    };
    void read_ahead();
    void entry_read(entry& e);
    std::unique_ptr<ahead_frame> frame_new();
    // The steps taken in file order: under -a each frame laid over the
    // picture before is laid over the canvas (any_group_finish) and given its
    // colour work, and under -r each frame is followed by the palette chain;
    // on the pool, by the task of whichever of it and the frame before is
    // ready last (no task waits for another). lay_decoded is called by a
    // frame's task once it is decoded; lay_from lays a frame whose turn it is
    // and those after it that are decoded; laid_wait waits until a frame is
    // laid.
    void lay_decoded(ahead_frame& frame);
    void lay_from(ahead_frame* frame);
    ahead_frame* lay_one(ahead_frame& frame);
    void laid_wait(ahead_frame& frame);

    std::FILE* in_;
    const run_options& options_;
    const frame_image& geometry_;
    any_input* any_;
    size_t frames_ahead_;
    size_t frames_queued_ = 0;  // frames read ahead, not handed on yet
    bool held_ = false;    // a chunk the caller must handle first was read
    bool ended_ = false;   // MEND or a failure was read: nothing after it
    bool handed_held_ = false;  // ahead: the window's first entry is the chunk handed on last
    std::unique_ptr<ahead_frame> current_;  // in turn: the frame of the chunk handed on last
    bool current_read_ = false;             // in turn: its chunks were read
    const ahead_chunk* handed_ = nullptr;   // inline: the caller's chunk, the IHDR frame_wait reads on from
    palette_hint hint_;  // -r: the palette the encoder holds, for the surveys ahead
    palette_chain chain_;  // -r: the palette after the frames laid; only the laying task touches it
    std::vector<std::unique_ptr<ahead_frame>> spare_;
    std::string failure_;
    // The frames to be laid, from the one whose turn it is; under laid_mutex_.
    std::mutex laid_mutex_;
    std::condition_variable laid_change_;
    std::deque<ahead_frame*> to_lay_;
    bool laying_ = false;  // a task lays the first of to_lay_
    // Last, so that it ends first: the decoding ahead reads hint_ and writes
    // into the frames.
    ordered_window<entry> entries_;
};
