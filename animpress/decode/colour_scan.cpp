#include "animpress/decode/colour_scan.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t slot_count = 256;
constexpr uint32_t no_colour = 0xFFFFFFFFu;  // no 24-bit colour has this value

uint32_t colour_at(const uint8_t* p)
{
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[2]);
}

// Open-addressing table from a 24-bit colour to a small number (its order of
// first appearance, later its palette slot). Four times as many cells as the
// colours it may hold keeps the probe chains short, so each pixel costs about
// one lookup instead of a scan over every colour seen so far.
class colour_table {
public:
    static constexpr uint32_t cell_bits = 10;
    static constexpr uint32_t cell_count = 1u << cell_bits;

    colour_table() { keys_.fill(no_colour); }

    // The cell holding `colour`, or the empty cell where it would go.
    uint32_t find(uint32_t colour) const
    {
        uint32_t cell = (colour * 0x9E3779B1u) >> (32 - cell_bits);
        while (keys_[cell] != colour && keys_[cell] != no_colour)
            cell = (cell + 1) & (cell_count - 1);
        return cell;
    }
    bool holds(uint32_t cell) const { return keys_[cell] != no_colour; }
    void put(uint32_t cell, uint32_t colour, uint16_t value)
    {
        keys_[cell] = colour;
        values_[cell] = value;
    }
    uint16_t& value(uint32_t cell) { return values_[cell]; }

private:
    std::array<uint32_t, cell_count> keys_{};
    std::array<uint16_t, cell_count> values_{};
};

// The distinct colours of a frame in order of first appearance (-1 past
// 256) and, when `numbered`, every pixel's colour as the byte name(colour, i)
// gave the i-th colour when it was first seen, in one pass. Inside a run of
// one colour it compares 16 pixels at once with the colour repeated: screens
// and generated frames are mostly such runs.
template <bool numbered, typename Name>
int colours_scan(const uint8_t* pixels, uint32_t width, uint32_t height, size_t row_bytes,
                 std::array<uint32_t, slot_count>& colours, uint32_t& count, uint8_t* numbers, Name&& name)
{
    constexpr uint32_t block = 16;
    constexpr uint32_t run_before_block = 4;
    colour_table table;
    count = 0;
    uint32_t last = no_colour;
    uint8_t last_number = 0;
    std::array<uint8_t, 3 * block> repeated{};
    uint32_t repeated_colour = no_colour;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* p = pixels + size_t(y) * row_bytes;
        uint32_t run = 0;  // pixels just before x of the colour `last`
        uint32_t x = 0;
        while (x < width) {
            if (run >= run_before_block && width - x >= block) {
                if (repeated_colour != last) {
                    for (uint32_t i = 0; i < block; ++i)
                        std::memcpy(&repeated[3 * i], p - 3, 3);
                    repeated_colour = last;
                }
                if (std::memcmp(p, repeated.data(), repeated.size()) == 0) {
                    if constexpr (numbered) {
                        std::memset(numbers, last_number, block);
                        numbers += block;
                    }
                    p += 3 * block;
                    x += block;
                    continue;
                }
                run = 0;
            }
            const uint32_t colour = colour_at(p);
            if (colour == last) {
                ++run;
            } else {
                run = 0;
                last = colour;
                const uint32_t cell = table.find(colour);
                if (!table.holds(cell)) {
                    if (count == slot_count)
                        return -1;
                    table.put(cell, colour, name(colour, count));
                    colours[count++] = colour;
                }
                last_number = uint8_t(table.value(cell));
            }
            if constexpr (numbered)
                *numbers++ = last_number;
            p += 3;
            ++x;
        }
    }
    return 0;
}

// colours_scan's naming by order of first appearance.
uint16_t first_appearance(uint32_t, uint32_t i)
{
    return uint16_t(i);
}

// Each colour of `palette` to the lowest slot that holds it.
colour_table lowest_slots(const std::array<uint8_t, 768>& palette)
{
    colour_table lowest;
    for (uint32_t s = 0; s < slot_count; ++s) {
        const uint32_t colour = colour_at(&palette[3 * s]);
        const uint32_t cell = lowest.find(colour);
        if (!lowest.holds(cell))
            lowest.put(cell, colour, uint16_t(s));
    }
    return lowest;
}

}  // namespace

// Every byte of `values` through `table`. The numbers of a frame come in
// runs too: 16 equal bytes are mapped with one lookup (a byte at a time, the
// mapping took three times as long as the scan that made the numbers).
void numbers_map(std::vector<uint8_t>& values, const std::array<uint8_t, slot_count>& table)
{
    constexpr size_t block = 16;
    constexpr uint64_t each_byte = 0x0101010101010101u;
    uint8_t* v = values.data();
    const size_t n = values.size();
    size_t i = 0;
    for (; i + block <= n; i += block) {
        uint64_t low = 0;
        uint64_t high = 0;
        std::memcpy(&low, v + i, 8);
        std::memcpy(&high, v + i + 8, 8);
        const uint64_t run = uint64_t(v[i]) * each_byte;
        if (low == run && high == run) {
            std::memset(v + i, table[v[i]], block);
            continue;
        }
        for (size_t k = i; k < i + block; ++k)
            v[k] = table[v[k]];
    }
    for (; i < n; ++i)
        v[i] = table[v[i]];
}

// Slot numbers for the distinct colours: a colour already in the palette keeps
// the lowest slot that holds it, new colours take the lowest slots no colour of
// this frame claimed, and every other slot keeps its old entry. A slot holding
// colour c can only be claimed by c itself, so "lowest untaken slot holding c"
// is simply the lowest slot holding c.
void slots_assign(const std::array<uint32_t, slot_count>& colours, uint32_t count,
                  std::array<uint8_t, 768>& working, std::array<uint16_t, slot_count>& slot_of)
{
    colour_table lowest_slot = lowest_slots(working);

    std::array<bool, slot_count> taken{};
    std::array<bool, slot_count> found{};
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t cell = lowest_slot.find(colours[i]);
        if (lowest_slot.holds(cell)) {
            const uint16_t s = lowest_slot.value(cell);
            taken[s] = true;
            found[i] = true;
            slot_of[i] = s;
        }
    }

    uint32_t free_slot = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (found[i])
            continue;
        while (taken[free_slot])
            ++free_slot;  // at most 256 colours, so a free slot remains
        taken[free_slot] = true;
        slot_of[i] = uint16_t(free_slot);
        working[3 * free_slot] = uint8_t(colours[i] >> 16);
        working[3 * free_slot + 1] = uint8_t(colours[i] >> 8);
        working[3 * free_slot + 2] = uint8_t(colours[i]);
    }
}

// The frame's colours (count; -1 past 256) and the slot slots_assign gives
// each of them against `palette` (`slot_of`, `working` the palette after),
// and every pixel as its colour's slot in `slots` (width * height bytes). A
// colour the palette holds gets its lowest slot there whatever else the
// frame holds, so it is written with it as it is first seen; a new colour
// with the lowest slot not taken so far, which a colour seen later may still
// claim. Only when one does is the frame numbered again and the numbers
// mapped to the slots: that second pass over every pixel took as long as the
// scan (rec_pong -r).
int colours_slotted(const uint8_t* pixels, uint32_t width, uint32_t height, size_t row_bytes,
                    const std::array<uint8_t, 768>& palette, std::array<uint32_t, slot_count>& colours,
                    uint32_t& count, std::array<uint8_t, slot_count>& slot_of, std::array<uint8_t, 768>& working,
                    std::vector<uint8_t>& slots)
{
    colour_table lowest_slot = lowest_slots(palette);
    std::array<bool, slot_count> taken{};
    std::array<uint8_t, slot_count> guessed{};
    uint32_t free_slot = 0;
    const auto guess = [&](uint32_t colour, uint32_t i) {
        const uint32_t cell = lowest_slot.find(colour);
        uint32_t s = 0;
        if (lowest_slot.holds(cell)) {
            s = lowest_slot.value(cell);
        } else {
            while (free_slot < slot_count && taken[free_slot])
                ++free_slot;
            s = free_slot < slot_count ? free_slot : 0;  // all taken: a claimed slot, so the guess fails
        }
        taken[s] = true;
        guessed[i] = uint8_t(s);
        return uint16_t(s);
    };
    if (colours_scan<true>(pixels, width, height, row_bytes, colours, count, slots.data(), guess) != 0)
        return -1;

    working = palette;
    std::array<uint16_t, slot_count> truth{};
    slots_assign(colours, count, working, truth);
    bool guessed_right = true;
    for (uint32_t i = 0; i < count; ++i) {
        slot_of[i] = uint8_t(truth[i]);
        guessed_right = guessed_right && truth[i] == guessed[i];
    }
    if (guessed_right)
        return 0;
    uint32_t again = 0;
    colours_scan<true>(pixels, width, height, row_bytes, colours, again, slots.data(), first_appearance);
    numbers_map(slots, slot_of);
    return 0;
}

void palette_hint::publish(const std::array<uint8_t, 768>& palette)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    palette_ = palette;
}

std::array<uint8_t, 768> palette_hint::read() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return palette_;
}

void palette_hint::pool_publish(const std::shared_ptr<snapshot_pool>& pool)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    pool_ = pool;
}

std::shared_ptr<snapshot_pool> palette_hint::pool() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return pool_;
}

void colour_ahead_take(const run_options& options, const frame_image& frame, colour_ahead& ahead)
{
    ahead.survey.taken = false;
    ahead.expanded = false;
    ahead.kept.reset();
    try {
        const bool as_decoded = frame.pixel_size == 1 ? !options.expand : frame.pixel_size == 3 && !options.reduce;
        if (as_decoded) {
            // Copied here, where the rows are fresh in this thread's cache.
            const std::shared_ptr<snapshot_pool> pool = ahead.hint != nullptr ? ahead.hint->pool() : nullptr;
            if (pool && frame.pixels.size() == size_t(frame.row_bytes) * frame.height)
                ahead.kept = pool->copy(frame.pixels.data(), frame.row_bytes, frame.row_bytes, frame.height);
        } else if (frame.pixel_size == 1 && options.expand) {
            palette_expand(frame.pixels.data(), frame.width, frame.height, frame.row_bytes, frame.palette.data(),
                           uint32_t(std::min<size_t>(frame.palette_size, frame.palette.size())), ahead.rgb);
            ahead.expanded = true;
        } else if (frame.pixel_size == 3 && options.reduce) {
            // The slots are guessed from the palette the encoder held last.
            colour_survey& survey = ahead.survey;
            survey.numbers.resize(size_t(frame.width) * frame.height);
            const std::array<uint8_t, 768> palette =
                ahead.hint != nullptr ? ahead.hint->read() : std::array<uint8_t, 768>{};
            std::array<uint8_t, 768> working{};
            survey.fits = colours_slotted(frame.pixels.data(), frame.width, frame.height, frame.row_bytes, palette,
                                          survey.colours, survey.count, survey.guess, working,
                                          survey.numbers) == 0;
            survey.against = palette;
            survey.after = working;
            survey.taken = true;
        }
    } catch (const std::bad_alloc&) {
        // Left to frame_convert, which reports it if it fails again.
        ahead.survey.taken = false;
        ahead.expanded = false;
    }
}

void survey_slots_give(colour_survey& survey, const std::array<uint8_t, 768>& palette)
{
    std::array<uint8_t, 768> working = palette;
    std::array<uint16_t, slot_count> slot_of{};
    slots_assign(survey.colours, survey.count, working, slot_of);
    // Each colour has a slot of its own in the guess as in the truth, so one
    // table turns the one into the other.
    std::array<uint8_t, slot_count> remap{};
    bool same = true;
    for (uint32_t i = 0; i < survey.count; ++i) {
        remap[survey.guess[i]] = uint8_t(slot_of[i]);
        same = same && slot_of[i] == survey.guess[i];
    }
    if (!same)
        numbers_map(survey.numbers, remap);
    for (uint32_t i = 0; i < survey.count; ++i)
        survey.guess[i] = uint8_t(slot_of[i]);
    survey.against = palette;
    survey.after = working;
}

void palette_chain_start(palette_chain& chain, const std::vector<uint8_t>& run_palette)
{
    chain.palette.fill(0);
    std::copy_n(run_palette.begin(), std::min<size_t>(run_palette.size(), chain.palette.size()),
                chain.palette.begin());
    chain.known = true;
}

void palette_chain_follow(palette_chain& chain, const frame_image& frame, colour_ahead& ahead)
{
    if (!chain.known)
        return;
    colour_survey& survey = ahead.survey;
    if (frame.pixel_size != 3 || !survey.taken || !survey.fits) {
        chain.known = false;
        return;
    }
    if (survey.against != chain.palette)
        survey_slots_give(survey, chain.palette);
    chain.palette = survey.after;
}

uint32_t colour_count(const uint8_t* pixels, uint32_t width, uint32_t height, size_t row_bytes)
{
    std::array<uint32_t, slot_count> colours{};
    uint32_t count = 0;
    return colours_scan<false>(pixels, width, height, row_bytes, colours, count, nullptr, first_appearance) != 0
               ? slot_count + 1
               : count;
}

int frame_colours(const uint8_t* pixels, uint32_t width, uint32_t height, size_t row_bytes,
                  std::array<uint32_t, slot_count>& colours, uint32_t& count)
{
    return colours_scan<false>(pixels, width, height, row_bytes, colours, count, nullptr, first_appearance);
}

void run_palette_grow(run_palette_growth& growth, const std::array<uint32_t, slot_count>& colours, uint32_t count)
{
    if (!growth.fits)
        return;
    colour_table lowest_slot = lowest_slots(growth.palette);
    std::array<bool, slot_count> found{};
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t cell = lowest_slot.find(colours[i]);
        if (lowest_slot.holds(cell)) {
            const uint16_t s = lowest_slot.value(cell);
            growth.held[s] = true;
            growth.entries = std::max(growth.entries, uint32_t(s) + 1);
            found[i] = true;
        }
    }
    uint32_t free_slot = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (found[i])
            continue;
        while (free_slot < slot_count && growth.held[free_slot])
            ++free_slot;
        if (free_slot == slot_count) {
            growth.fits = false;
            return;
        }
        growth.held[free_slot] = true;
        growth.palette[3 * free_slot] = uint8_t(colours[i] >> 16);
        growth.palette[3 * free_slot + 1] = uint8_t(colours[i] >> 8);
        growth.palette[3 * free_slot + 2] = uint8_t(colours[i]);
        growth.entries = std::max(growth.entries, free_slot + 1);
    }
}

void palette_expand(const uint8_t* pixels, uint32_t width, uint32_t height, size_t row_bytes,
                    const uint8_t* palette, uint32_t palette_size, std::vector<uint8_t>& rgb_image)
{
    // Indices past the palette's last entry show black; the lookup table has
    // all 256 entries so no pixel reads beyond palette_size.
    std::array<uint8_t, 768> entries{};
    const uint32_t used = std::min<uint32_t>(palette_size / 3, slot_count) * 3;
    for (uint32_t i = 0; i < used; ++i)
        entries[i] = palette[i];

    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    uint8_t* q = rgb.data();
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* p = pixels + size_t(y) * row_bytes;
        for (uint32_t x = 0; x < width; ++x, q += 3) {
            const uint8_t* e = &entries[size_t(p[x]) * 3];
            q[0] = e[0];
            q[1] = e[1];
            q[2] = e[2];
        }
    }
    rgb_image.swap(rgb);
}
