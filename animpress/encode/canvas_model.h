// Keeps the encoder's model of the player in step with what a planned frame
// makes it hold: the canvas window's pixels and the palette.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "animpress/encode/encoder_state.h"

// Copies a frame into the canvas window and its palette into `palette`.
void canvas_update(encoder_state& state, const uint8_t* pixels, size_t row_step, const uint8_t* palette,
                   uint32_t palette_size);

// The palette part of canvas_update alone.
void canvas_palette_update(encoder_state& state, const uint8_t* palette, uint32_t palette_size);

// Copies the pending snapshot (see window_snapshots) into the canvas, which
// then holds every frame placed.
void canvas_settle(encoder_state& state);

// What the player holds after a frame's whole PLTE, or after its PPLT runs.
void player_palette_take_plte(encoder_state& state, const uint8_t* palette, uint32_t palette_size);
void player_palette_take_pplt(encoder_state& state, const std::vector<uint8_t>& pplt);
