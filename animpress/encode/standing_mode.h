// Under -z: how a frame goes on the standing object of either canvas
// (standing_overlay.h, rgb_standing_overlay.h), a delta on it in framing
// mode 1 or a frame over object 1 as BACK's background image in mode 3, and
// when its definition is worth making. What the two overlays hold differs,
// indices or RGB pixels; the choice between the forms does not.
#pragma once
#include <cstdint>

struct encoder_state;
struct frame_plan;
struct deferred_frame;
struct standing_change;

struct standing_mode {
    bool background = false;        // framing mode 3 in force, object 1 the background image
    bool back_written = false;      // the BACK that makes it so
    int64_t balance = 0;            // what frames over object 1 saved against the other forms, in all

    bool operator==(const standing_mode&) const = default;
};

// The definition is sized at most this many times in a run: each time it
// deflates rows of the whole picture.
constexpr uint32_t standing_definition_tries = 4;

// The size of the frame's other form (`quick`, at the quick settings) where
// it goes so: in framing mode 3 it, like any other form, goes back to mode 1
// first, and so does `trial`, the delta on the standing object.
uint64_t standing_other_size(const standing_mode& m, uint64_t quick, frame_plan& trial);

// Whether the definition, `size` against the other form's `quick`, is
// repaid by the `frames_left` frames to come, each saving `saved` bytes of
// chunks. Taken while the screen is object 1, the object's pixels are those
// of the object over object 1 as well: it starts in framing mode 3, over
// object 1, where later frames find their background (`definition` gets
// the mode).
bool standing_definition_taken(standing_mode& m, const encoder_state& state, const standing_change& c,
                               uint64_t size, uint64_t quick, uint32_t frames_left, uint64_t saved,
                               frame_plan& definition);

// The plans of the frame over object 1 over the block, `over_back` by block
// pixel replacement and `added` by addition, their rows made.
void standing_back_plans(const standing_mode& m, deferred_frame& over_back, deferred_frame& added, uint32_t x,
                         uint32_t y, uint32_t w, uint32_t h);

// How a frame goes once the object is defined: its other form
// (`other_size`), the delta on the object in mode 1 (`size`) or the frame
// over object 1, `over_back` or `added` (over_back not a key form: none),
// whichever is smaller; `over_back` becomes that one. Keeps the balance
// and, but for the other form, the mode. `over_object1_only`: the other
// form is a delta on object 1, which only the frame over object 1 may stand
// for. 0, or -1 after a message.
enum class standing_form { other, delta, over_object1 };
int standing_mode_choose(standing_mode& m, deferred_frame& over_back, deferred_frame& added, uint64_t size,
                         uint64_t other_size, bool over_object1_only, standing_form& form);

// Before a frame that draws anything but the standing object `id`: framing
// mode 1 again where mode 3 is in force (the frame's plan gets the FRAM).
void standing_mode_leave(standing_mode& m, frame_plan& plan, uint16_t id);
