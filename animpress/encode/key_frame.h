// The first frame, stored whole: DEFI, IHDR, PLTE, IDAT, IEND of the whole canvas.
#pragma once
#include "animpress/encode/deferred_frame.h"
#include "animpress/encode/encoder_state.h"
#include "animpress/encode/frame_plan.h"

// Plans the key frame from the canvas and palette in `state`, and sets the
// palette the player will hold. 0, or -1 after a message.
int key_frame_plan(encoder_state& state, frame_plan& plan);

// The part of key_frame_plan on the encoder's thread: the chunks and the
// packed canvas, for deflating later; sets the player's palette.
// 0, or -1 after a message.
int key_frame_prepare(encoder_state& state, deferred_frame& frame);

// Completes a prepared key frame from its deflated canvas. 0, or -1 after a message.
int key_frame_finish(deferred_frame& frame);
