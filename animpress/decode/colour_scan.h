// The colour work of -r and -e that needs nothing of the encoder, so that
// the read-ahead can do it on any thread before a frame's turn: a 24-bit
// frame's colours in order of first appearance and its pixels numbered by
// them, a palette frame expanded, and the scans the reduction shares.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "animpress/decode/frame_image.h"
#include "animpress/decode/frame_snapshot.h"
#include "animpress/options/run_options.h"

// What -r needs of a 24-bit frame that does not depend on the encoder: its
// distinct colours in order of first appearance, and each pixel as the number
// of its colour in that order. Only the slots of those colours depend on the
// palette before the frame.
// The survey also guesses the slots from the palette the encoder held last
// when it began (a palette_hint): when the guess holds, as it does while the
// palette stays as it was, the frame's pixels are already its indices.
struct colour_survey {
    bool taken = false;   // the survey was made
    bool fits = false;    // at most 256 colours (else numbers means nothing)
    uint32_t count = 0;
    std::array<uint32_t, 256> colours{};
    std::array<uint8_t, 256> guess{};  // the slot guessed for each colour
    std::vector<uint8_t> numbers;      // width * height guessed slots
    // The palette the slots of `guess` are given against, and the palette
    // after them: where the encoder holds `against` before the frame, the
    // guess is the frame's slots and `after` its palette, with no work left.
    std::array<uint8_t, 768> against{};
    std::array<uint8_t, 768> after{};
};

// The palette the encoder holds after the frame it placed last, for the
// surveys of the frames after it to guess by; and, once the encoder compares
// frames on the deflating threads, the pool of the snapshots it takes them
// in, for the frames ahead to be copied into there. Any thread.
class palette_hint {
public:
    void publish(const std::array<uint8_t, 768>& palette);
    std::array<uint8_t, 768> read() const;
    void pool_publish(const std::shared_ptr<snapshot_pool>& pool);
    std::shared_ptr<snapshot_pool> pool() const;

private:
    mutable std::mutex mutex_;
    std::array<uint8_t, 768> palette_{};  // black, as before the first frame
    std::shared_ptr<snapshot_pool> pool_;
};

// The colour work on a frame that can be done before its turn, on any thread:
// -r's survey of a 24-bit frame, -e's expansion of a palette frame.
struct colour_ahead {
    colour_survey survey;
    bool expanded = false;     // rgb holds the frame on 24-bit
    std::vector<uint8_t> rgb;
    palette_hint* hint = nullptr;  // told the palette once the frame is placed
    // A frame placed as it was decoded, copied into a snapshot ahead (when
    // the hint has a pool); frame_convert takes it.
    std::shared_ptr<const frame_snapshot> kept;
};

// The palette -r evolves, followed ahead from frame to frame in file order
// off the placing thread: each frame's colours are surveyed on any thread
// against a guess of the palette before it, and this cheap ordered step
// gives each surveyed frame its slots against the palette the frames before
// it leave (renumbering its pixels where the guess was wrong). The placing
// thread then finds the frame's slots made against the palette it holds,
// and only checks that they were; where it holds another (a frame the chain
// could not follow came between), it gives the slots itself, as before.
struct palette_chain {
    std::array<uint8_t, 768> palette{};
    bool known = false;  // false once a frame came that the chain cannot follow
};

// The chain as -r starts a run: 256 black entries, or the palette -z chose
// for the whole run (`run_palette`, empty when none).
void palette_chain_start(palette_chain& chain, const std::vector<uint8_t>& run_palette);

// A surveyed frame (fits) given its slots against `palette` in place of the
// guess: its numbers renumbered where the guess was wrong, `guess` the
// slots, `against` the palette and `after` the palette after them.
void survey_slots_give(colour_survey& survey, const std::array<uint8_t, 768>& palette);

// The next frame in file order, after colour_ahead_take: a 24-bit frame
// surveyed within 256 colours is given its slots against the chain's
// palette, which moves on to the palette after it; any other frame (a
// palette frame, one of too many colours or not surveyed) ends the chain.
// Any thread, one frame after the other.
void palette_chain_follow(palette_chain& chain, const frame_image& frame, colour_ahead& ahead);

// Does what the options ask of `frame` ahead. Reports nothing: what it could
// not do (no memory) is left undone, and frame_convert does it in its turn.
void colour_ahead_take(const run_options& options, const frame_image& frame, colour_ahead& ahead);

// The number of distinct colours of an RGB frame, or 257 when it has more
// than a palette holds.
uint32_t colour_count(const uint8_t* pixels, uint32_t width, uint32_t height, size_t row_bytes);

// The distinct colours of an RGB frame in order of first appearance (as
// 0xRRGGBB), 0; or -1 when it has more than 256.
int frame_colours(const uint8_t* pixels, uint32_t width, uint32_t height, size_t row_bytes,
                  std::array<uint32_t, 256>& colours, uint32_t& count);

// One palette for a whole run of -r, for -z to choose before the first frame
// where every colour of the input fits 256 entries: then no frame changes the
// palette, and no stored object ever shows a colour of an old palette. Grown
// frame by frame as -r gives slots (a colour the palette holds keeps its
// lowest slot, a new one takes the lowest slot free), except that a slot
// once given keeps its colour: -r would give a slot whose colour the frame
// lacks to a new colour. Where no colour of the first frame ever comes
// later, it is the palette -r holds after the first frame, so such a run is
// as before.
struct run_palette_growth {
    std::array<uint8_t, 768> palette{};  // black, as -r starts
    std::array<bool, 256> held{};        // slot given to a colour of the input
    uint32_t entries = 0;                // one more than the highest slot held
    bool fits = true;                    // false once a colour found no free slot
};
void run_palette_grow(run_palette_growth& growth, const std::array<uint32_t, 256>& colours, uint32_t count);

// Index frame to RGB (3 * width bytes per row); an index beyond the palette gives black.
void palette_expand(const uint8_t* pixels, uint32_t width, uint32_t height, size_t row_bytes,
                    const uint8_t* palette, uint32_t palette_size, std::vector<uint8_t>& rgb_image);

// Every byte of `values` through `table`, 16 equal bytes at a time where they run.
void numbers_map(std::vector<uint8_t>& values, const std::array<uint8_t, 256>& table);

// Slot numbers (`slot_of`) for a frame's distinct colours against the palette
// `working`, which takes the new colours: a colour the palette holds keeps
// its lowest slot, a new one takes the lowest slot no colour of the frame claimed.
void slots_assign(const std::array<uint32_t, 256>& colours, uint32_t count, std::array<uint8_t, 768>& working,
                  std::array<uint16_t, 256>& slot_of);

// The frame's colours (count; -1 past 256), the slot slots_assign gives each
// of them against `palette` (`slot_of`; `working` the palette after), and
// every pixel as its colour's slot in `slots` (width * height bytes).
int colours_slotted(const uint8_t* pixels, uint32_t width, uint32_t height, size_t row_bytes,
                    const std::array<uint8_t, 768>& palette, std::array<uint32_t, 256>& colours, uint32_t& count,
                    std::array<uint8_t, 256>& slot_of, std::array<uint8_t, 768>& working,
                    std::vector<uint8_t>& slots);
