// The first frame, stored whole: DEFI, IHDR, PLTE, IDAT, IEND of the whole canvas.
#pragma once
#include "animpress/encode/encoder_state.h"
#include "animpress/plan/frame_plan.h"

// Plans the key frame from the canvas and palette in `state`, and sets the
// palette the player will hold. 0, or -1 after a message.
int key_frame_plan(encoder_state& state, frame_plan& plan);
