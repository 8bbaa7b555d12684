// -z with a pipeline: frames planned while an earlier frame's choice is
// still to settle. Where a frame's forms lie too close to call by their quick
// sizes, the placing thread would wait for the strong engine's sizes of them
// before it could plan the next frame, whose models (object 1, the screen,
// the stored objects) that choice sets. Instead the frame is planned as the
// quick sizes rank its forms, the models that leaves are kept, and the
// frame is planned again, in its turn's way, on a worker; the frames after
// it are planned meanwhile against the models the quick choice left, and
// held back. When the worker is done its frame is the one handed on, and
// when the models it leaves are those the quick choice left, so are the
// frames held after it; else the models are set to the worker's and the
// frames held after it are planned again. So every frame handed on is the
// one the run on one thread plans, and the output is the same for every -j.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "animpress/encode/deferred_frame.h"
#include "animpress/encode/encoder_state.h"
#include "common/threads/ordered_window.h"

class plan_ahead {
public:
    // At most `held` frames wait behind a choice still to settle.
    plan_ahead(unsigned held, std::FILE* out, uint64_t& written);
    plan_ahead(const plan_ahead&) = delete;
    plan_ahead& operator=(const plan_ahead&) = delete;

    // frame_place's arguments, kept to plan the frame again.
    struct input {
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t pixel_size = 0;
        std::vector<uint8_t> pixels;  // height rows of width * pixel_size bytes
        std::vector<uint8_t> palette;
        bool palette_given = false;   // else no palette came (a null one)
        int32_t dx = 0;
        int32_t dy = 0;
    };

    struct held_frame {
        input in;
        deferred_frame frame;        // what is handed on: planned in its turn's way
        bool settling = false;       // planned again on a worker, whose models are in `checked`
        encoder_state checked;       // settling: the models before the frame, then after it
        encoder_state predicted;     // settling: the models the quick choice left
        int status = 0;              // 0, or -1: the frame's planning failed, with `lines`
        std::string lines;           // what its planning reported
    };

    unsigned limit() const { return limit_; }
    std::FILE* out() const { return out_; }
    uint64_t& written() const { return written_; }
    ordered_window<held_frame>& held() { return held_; }

    // A frame's failure was met in its turn: nothing after it is handed on.
    bool stopped = false;
    // What the engine made of each form when last settled (settle_mode),
    // for the guesses of the frames planned ahead.
    std::array<uint32_t, settle_mode::forms> engine_share{};

private:
    unsigned limit_;
    std::FILE* out_;
    uint64_t& written_;
    ordered_window<held_frame> held_;
};

// frame_place through the frames held: planned ahead where an earlier choice
// is still to settle, else in turn once everything held is handed on. 0, or
// -1 after a message (a frame's failure reported in its turn).
int ahead_frame_place(encoder_state& state, uint32_t width, uint32_t height, uint32_t pixel_size,
                      const uint8_t* pixels, size_t row_step, const uint8_t* palette, uint32_t palette_size,
                      int32_t dx, int32_t dy);

// Settles every choice pending and hands on every frame held, in order:
// before anything else goes to the pipeline, and at the end. 0, or -1 after
// a message.
int ahead_settle(encoder_state& state);
