// A deferred frame completed from its deflated streams, as its kind says:
// above the key and delta frames, whose own files know only their half.
#pragma once
#include "animpress/encode/deferred_frame.h"

// Completes the plan from the deflated streams (the smaller candidate of a
// delta). 0, or -1 after a message.
int deferred_finish(deferred_frame& frame);

// Deflates and completes the frame on this thread, reporting a failure's
// line at once. 0, or -1 after a message.
int deferred_complete(deferred_frame& frame);
