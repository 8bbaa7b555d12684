// Pictures gathered in batches and turned into PNG chunks on several threads,
// while the player goes on with the next batch, then handed on in their
// order: deflating is most of an expansion's work, and pictures do not
// depend on each other.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "animexpand/png_encode.h"
#include "common/threads/ordered_window.h"

struct batch_picture {
    std::vector<uint8_t> rgb;
    std::vector<uint8_t> chunks;  // IHDR, IDAT and IEND, once encoded
    uint64_t start_ticks = 0;     // of its first copy
    uint64_t ticks = 0;           // of each copy
    uint64_t copies = 1;          // written this many times in a row
};

class picture_batch {
public:
    // Pictures of width x height; a batch holds as many as fit in a bounded
    // amount of memory, a few per thread.
    picture_batch(uint32_t width, uint32_t height);
    picture_batch(const picture_batch&) = delete;
    picture_batch& operator=(const picture_batch&) = delete;

    // Takes a copy of the picture. A full batch starts encoding in the
    // background, once the one before it has been handed on. 0, or -1 after
    // a message.
    int add(const std::vector<uint8_t>& rgb, uint64_t start_ticks, uint64_t ticks, uint64_t copies);

    // Encodes what is left and hands every picture on. 0, or -1 after a
    // message (a failing `each` prints its own).
    int flush();

    // Receives each encoded picture, in order, on the calling thread.
    std::function<int(const batch_picture&)> each;

private:
    struct batch {
        std::vector<batch_picture> pictures;
        size_t used = 0;
        bool failed = false;
    };
    void encode(batch& b);
    int hand_on(batch& b);
    // Starts encoding the batch add() filled, once the one before it has been
    // handed on. 0, or -1 after a message.
    int filled_start();

    uint32_t width_, height_;
    unsigned threads_ = 1;
    size_t capacity_ = 1;
    std::vector<png_encoder> encoders_;  // one per thread, for one batch at a time
    std::vector<batch_picture> spare_;   // the pictures of the batch handed on last, for their room
    batch* filling_ = nullptr;           // the newest batch, while add() fills it
    // Last, so that it ends first: no encoding outlives the encoders.
    ordered_window<batch> batches_;
};
