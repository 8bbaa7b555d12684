// Under -z on a palette canvas: the stored boxes across a palette change.
// An object keeps the palette it was made with, so after a change a stored
// box shows its old colours; where the change only adds entries, or
// recolours entries the box does not use, those are its colours still
// (libmng_stored_objects_test). The frame of the change goes as a delta on
// object 1, which redraws the whole picture in the new colours. An object
// made after it takes the new palette from a top-level PLTE of its own, or
// the one written before where that holds the object's colours as they are.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

struct box_dictionary;
struct encoder_state;
struct frame_plan;

// The top-level PLTE the output holds, once the player's palette has moved
// past it.
struct written_palette {
    bool known = false;  // a top-level PLTE came before the change
    uint32_t entries = 0;
    std::array<uint8_t, 768> colours{};

    bool operator==(const written_palette&) const = default;
};

// Before a frame whose palette differs from the one the player holds
// (state.player_palette): retires every stored box that uses an entry the
// frame's palette recolours (it is never shown again, and still counts
// against the bounds, as the player still holds it), and has the next object
// that needs the new palette carry it.
void box_palette_change(box_dictionary& d, const encoder_state& state, const uint8_t* palette,
                        uint32_t palette_size);

// The palette change of a frame placed under the dictionary, if any: where
// the dictionary is on and the frame's palette differs from the player's,
// notes the change (box_palette_change) and sets changes. Returns -1, with
// the line given, when out of memory.
int box_palette_frame(box_dictionary& d, const encoder_state& state, const uint8_t* palette,
                      uint32_t palette_size, bool& changes);

// An object of the frame's indices in the box, whose plan carries the
// player's palette as a top-level PLTE after a palette change: it takes the
// top-level PLTE written before instead where that holds the object's
// colours as they are.
void box_palette_object(const box_dictionary& d, const encoder_state& state, frame_plan& plan,
                        const uint8_t* pixels, size_t row_step, uint32_t x, uint32_t y, uint32_t w, uint32_t h);

// Notes the palettes a frame placed under the dictionary writes.
void box_palette_commit(box_dictionary& d, const frame_plan& plan);
