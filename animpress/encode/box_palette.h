// Under -z on a palette canvas: the stored boxes across a palette change.
// An object keeps the palette it was made with, so after a change a stored
// box shows its old colours; where the change only adds entries, or
// recolours entries the box does not use, those are its colours still
// (libmng_stored_objects_test). The frame of the change goes as a delta on
// object 1, which redraws the whole picture in the new colours, and objects
// made after it take the new palette from a top-level PLTE of their own.
#pragma once
#include <cstdint>

struct box_dictionary;
struct encoder_state;

// Before a frame whose palette differs from the one the player holds
// (state.player_palette): retires every stored box that uses an entry the
// frame's palette recolours (it is never shown again, and still counts
// against the bounds, as the player still holds it), and has the next object
// carry the new palette.
void box_palette_change(box_dictionary& d, const encoder_state& state, const uint8_t* palette,
                        uint32_t palette_size);
