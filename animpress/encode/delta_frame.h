// Every later frame as a delta-PNG image of the rectangle that changed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "animpress/encode/change_rect.h"
#include "animpress/encode/deferred_frame.h"
#include "animpress/encode/encoder_state.h"
#include "animpress/encode/frame_plan.h"

bool row_unchanged(const encoder_state& state, uint32_t y, const uint8_t* pixels, size_t row_step);
bool column_unchanged(const encoder_state& state, uint32_t x, const uint8_t* pixels, size_t row_step);
change_rect change_box(const encoder_state& state, const uint8_t* pixels, size_t row_step);

// PPLT data for the frame's palette entries that differ from what the player
// holds; empty when none does.
std::vector<uint8_t> pplt_build(const encoder_state& state, const uint8_t* palette, uint32_t palette_size);

// Like rows_compress, but every packed byte is the frame's byte minus the canvas
// window's byte at the same place. 0, or -1 after a message.
int delta_compress(const encoder_state& state, std::vector<uint8_t>& out, const uint8_t* base, size_t row_step,
                   uint32_t x, uint32_t y, uint32_t w, uint32_t h);

// Whether delta_frame_prepare leaves the comparing and packing to the
// deflating threads: with a pipeline and without -z.
bool frames_compared_ahead(const encoder_state& state);

// The part of planning a delta frame that reads the canvas: change box, palette
// chunk and both candidates' packed rows, for deflating later. Leaves what
// state models as it is; delta_frame_commit must follow. When
// frames_compared_ahead, the frame is only copied here (or taken as
// state.snapshots.offered), and compared with the window and packed when the
// pipeline deflates it. 0, or -1 after a message.
int delta_frame_prepare(encoder_state& state, deferred_frame& frame, const uint8_t* pixels, size_t row_step,
                        const uint8_t* palette, uint32_t palette_size);

// delta_frame_prepare with the frame compared on this thread whatever the
// pipeline: for the frames that are deflated here too. 0, or -1 after a message.
int delta_frame_prepare_here(const encoder_state& state, deferred_frame& frame, const uint8_t* pixels,
                             size_t row_step, const uint8_t* palette, uint32_t palette_size);

// Completes a prepared delta from its deflated candidates: the smaller one,
// or no change. 0, or -1 after a message.
int delta_candidates_choose(deferred_frame& frame);

// Brings state to what the player holds once the planned frame is shown.
void delta_frame_commit(encoder_state& state, const frame_plan& plan, const uint8_t* pixels, size_t row_step,
                        const uint8_t* palette, uint32_t palette_size);
