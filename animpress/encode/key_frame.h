// The first frame, stored whole: DEFI, IHDR, PLTE, IDAT, IEND of the whole canvas.
#pragma once
#include "animpress/encode/deferred_frame.h"
#include "animpress/encode/encoder_state.h"
#include "animpress/encode/frame_plan.h"

// The key frame's part on the encoder's thread: the chunks and the packed
// canvas of `state`, for deflating later; sets the palette the player will
// hold. 0, or -1 after a message.
int key_frame_prepare(encoder_state& state, deferred_frame& frame);

// Completes a prepared key frame from its deflated canvas. 0, or -1 after a message.
int key_frame_finish(deferred_frame& frame);
