#include "animpress/plan/option_choice.h"

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <vector>

#include "animpress/decode/any_input.h"
#include "animpress/decode/colour_scan.h"
#include "animpress/decode/decode_ahead.h"
#include "animpress/decode/frame_decode.h"
#include "animpress/plan/box_survey.h"
#include "animpress/plan/step_survey.h"
#include "animpress/scroll/shift_search.h"
#include "common/chunk_stream.h"
#include "common/error_report.h"
#include "common/file_closer.h"
#include "common/threads/ordered_window.h"
#include "common/type_codes.h"

namespace {

uint32_t index_bound(const frame_image& image)
{
    uint32_t bound = 0;
    for (uint32_t y = 0; y < image.height; ++y) {
        const uint8_t* row = image.pixels.data() + size_t(y) * image.row_bytes;
        for (uint32_t x = 0; x < image.width; ++x)
            bound = std::max(bound, uint32_t(row[x]) + 1);
    }
    return bound;
}

// The probe: does some displacement clearly beat (0, 0) between two frames?
bool frame_scrolls(const std::vector<uint8_t>& previous, const frame_image& image)
{
    const shift_outcome o = shift_evaluate(scroll_probe_range, scroll_probe_range, image.width, image.height,
                                           previous.data(), image.pixels.data(), image.pixel_size,
                                           image.row_bytes, 0);
    const uint64_t area = uint64_t(image.width) * image.height;
    return !o.rejected && (o.best_dx != 0 || o.best_dy != 0) && o.best > o.fix &&
           uint64_t(o.best - o.fix) * scroll_probe_share >= area;
}

uint32_t depth_for(uint32_t entries)
{
    return entries <= 2 ? 1 : entries <= 4 ? 2 : entries <= 16 ? 4 : 8;
}

// What one frame tells the survey, found in its turn or ahead of it.
struct frame_facts {
    bool comparable = false;  // the frame before has its pixel size and byte size
    bool scrolls = false;     // probed, and found scrolling
    uint64_t change_key = 0;
    frame_step step;          // changed frames: the step it moved by
    uint32_t colours = 0;     // 24-bit frames: how many (257: more than 256), and which
    std::array<uint32_t, 256> colour_list{};
    uint32_t index_bound = 0; // palette frames
};

// `previous`: the pixels of the frame before (null for the first), of
// `previous_size` bytes a pixel; `probe`: the scroll probe is to look.
// false when there was no room for the work.
bool facts_take(frame_facts& facts, const std::vector<uint8_t>* previous, uint32_t previous_size,
                const frame_image& image, bool probe)
{
    const size_t bytes = size_t(image.height) * image.row_bytes;
    facts.comparable = previous != nullptr && previous_size == image.pixel_size && previous->size() == bytes &&
                       bytes == image.pixels.size();
    if (probe && facts.comparable)
        facts.scrolls = frame_scrolls(*previous, image);
    try {
        if (facts.comparable) {
            const change_box box = change_box_find(previous->data(), image.pixels.data(), image.width,
                                                   image.height, image.pixel_size, image.row_bytes);
            facts.change_key = change_key(image.pixels.data(), box, image.pixel_size, image.row_bytes);
            facts.step = step_find(previous->data(), image.pixels.data(), image.width, image.height,
                                   image.pixel_size, image.row_bytes, box);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (image.pixel_size == 3) {
        uint32_t count = 0;
        const int fits =
            frame_colours(image.pixels.data(), image.width, image.height, image.row_bytes, facts.colour_list, count);
        facts.colours = fits == 0 ? count : 257;
    } else {
        facts.index_bound = index_bound(image);
    }
    return true;
}

// Adds the facts of the next frame. false when there was no room.
bool facts_add(input_survey& survey, const frame_facts& facts, bool rgb)
{
    survey.scrolls = survey.scrolls || facts.scrolls;
    if (facts.step.dx != 0 || facts.step.dy != 0) {
        survey.step_x = std::max(survey.step_x, facts.step.dx < 0 ? -facts.step.dx : facts.step.dx);
        survey.step_y = std::max(survey.step_y, facts.step.dy < 0 ? -facts.step.dy : facts.step.dy);
        ++survey.stepped_frames;
    }
    try {
        survey.change_keys.push_back(facts.comparable ? facts.change_key : 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (rgb) {
        ++survey.rgb_frames;
        survey.rgb_colours = std::max(survey.rgb_colours, facts.colours);
        survey.rgb_reducible = survey.rgb_reducible && facts.colours <= 256;
        if (facts.colours <= 256) {
            run_palette_grow(survey.run_palette, facts.colour_list, facts.colours);
            // The slots as the conversion gives them, in the same order of
            // first appearance, so the bound is the one it will meet.
            std::array<uint16_t, 256> slot_of{};
            slots_assign(facts.colour_list, facts.colours, survey.reduce_palette, slot_of);
            for (uint32_t i = 0; i < facts.colours; ++i)
                survey.reduce_bound = std::max(survey.reduce_bound, uint32_t(slot_of[i]) + 1);
        } else {
            survey.run_palette.fits = false;
        }
    } else {
        ++survey.palette_frames;
        survey.index_bound = std::max(survey.index_bound, facts.index_bound);
    }
    return true;
}

// The input's MHDR, normalised by the tolerant reader under -a, into the
// geometry frames are read with. false when it is refused.
bool header_take(any_input* tolerant, const std::vector<uint8_t>& data, frame_image& geometry)
{
    const uint32_t length = uint32_t(data.size());
    if (tolerant == nullptr)
        return mhdr_check(geometry, data.data(), length) == 0;
    std::array<uint8_t, mhdr_layout::length> mhdr{};
    return any_mhdr_normalise(*tolerant, data.data(), length, mhdr) == 0 &&
           mhdr_check(geometry, mhdr.data(), uint32_t(mhdr.size())) == 0;
}

// After the signature; `tolerant`: the reader under -a, its scan done, else null.
input_survey survey_in_turn(std::FILE* in, any_input* tolerant)
{
    input_survey survey;
    const bool any = tolerant != nullptr;
    frame_image image;
    std::vector<uint8_t> data;
    std::vector<uint8_t> previous;  // the frame before
    uint32_t previous_size = 0;
    uint32_t frames = 0;
    for (;;) {
        uint32_t type = 0;
        if (chunk_read(in, data, type) != 0)
            return survey;
        const uint32_t length = uint32_t(data.size());
        if (type == type_mhdr) {
            if (!header_take(tolerant, data, image))
                return survey;
        } else if (type == type_ihdr) {
            if ((any ? any_frame_read(*tolerant, image, in, data.data(), length)
                     : frame_decode(image, in, data.data(), length)) != 0)
                return survey;
            frame_facts facts;
            if (!facts_take(facts, frames == 0 ? nullptr : &previous, previous_size, image,
                            scroll_probed(frames) && !survey.scrolls) ||
                !facts_add(survey, facts, image.pixel_size == 3))
                return survey;
            try {
                previous = image.pixels;
            } catch (const std::bad_alloc&) {
                return survey;
            }
            previous_size = image.pixel_size;
            ++frames;
        } else if (type == type_mend) {
            survey.readable = true;
            return survey;
        } else if (type != type_fram && (!any || any_top_chunk(*tolerant, type, data) != 0)) {
            return survey;
        }
    }
}

// The survey on several threads: the frames decoded ahead, and each one's
// facts (its colour count above all, which takes a palette reduction) found
// on the pool, several frames at once; they are added in frame order.
class facts_ahead {
public:
    facts_ahead(decode_ahead& source, size_t limit) : source_(source), limit_(limit) {}

    // Starts the work on the next frame. false when there was no room.
    bool frame_take(std::unique_ptr<ahead_frame> frame, input_survey& survey)
    {
        job* const t = jobs_.add();
        if (t == nullptr) {
            source_.frame_give_back(std::move(frame));
            return false;
        }
        const job* const earlier = jobs_.before_back();
        const ahead_frame* before = earlier != nullptr ? earlier->frame.get() : last_.get();
        t->frame = std::move(frame);
        // Every frame the probe looks at is probed: whether an earlier one
        // found scrolling is not known yet, and the probes' answers are or-ed.
        const bool probe = scroll_probed(frames_taken_);
        ++frames_taken_;
        jobs_.start([before, probe](job& j) {
            j.ok = facts_take(j.facts, before ? &before->image.pixels : nullptr,
                              before ? before->image.pixel_size : 0, j.frame->image, probe);
        });
        return jobs_.take_until(limit_, [&](job& j) { return job_add(j, survey); }) == 0;
    }

    // Adds the facts of every frame taken. false when there was no room.
    bool all_add(input_survey& survey)
    {
        return jobs_.take_until(0, [&](job& j) { return job_add(j, survey); }) == 0;
    }

private:
    struct job {
        std::unique_ptr<ahead_frame> frame;
        frame_facts facts;
        bool ok = false;
    };

    int job_add(job& j, input_survey& survey)
    {
        // The frame before is needed no more; this one is, by the next frame's work.
        source_.frame_give_back(std::move(last_));
        last_ = std::move(j.frame);
        return j.ok && facts_add(survey, j.facts, last_->image.pixel_size == 3) ? 0 : -1;
    }

    decode_ahead& source_;
    size_t limit_;
    std::unique_ptr<ahead_frame> last_;
    // After last_, so that it ends first: no work outlives the frames it reads.
    ordered_window<job> jobs_;
    uint32_t frames_taken_ = 0;
};

// As survey_in_turn, on `threads` threads.
input_survey survey_ahead(std::FILE* in, any_input* tolerant, unsigned threads)
{
    input_survey survey;
    frame_image geometry;
    // The facts are of the frames as decoded: no colour work ahead.
    const run_options decoding;
    decode_ahead source(in, decoding, geometry, tolerant, threads);
    facts_ahead facts(source, threads);
    ahead_chunk chunk;
    for (;;) {
        // Where the input breaks off, the survey holds the frames before, as
        // the one-thread survey does.
        if (source.next(chunk) != 0) {
            facts.all_add(survey);
            return survey;
        }
        if (chunk.type == type_ihdr) {
            ahead_frame* frame = nullptr;
            if (source.frame_wait(frame) != 0) {
                facts.all_add(survey);
                return survey;
            }
            if (!facts.frame_take(source.frame_keep(), survey))
                return survey;
            continue;
        }
        if (chunk.type == type_fram)
            continue;
        // Whatever another chunk says comes after the frames before it.
        if (!facts.all_add(survey))
            return survey;
        if (chunk.type == type_mhdr) {
            if (!header_take(tolerant, chunk.data, geometry))
                return survey;
        } else if (chunk.type == type_mend) {
            survey.readable = true;
            return survey;
        } else if (tolerant == nullptr || any_top_chunk(*tolerant, chunk.type, chunk.data) != 0) {
            return survey;
        }
    }
}

}  // namespace

input_survey input_survey_take(std::FILE* in, bool any, unsigned threads)
{
    // Failures here are the conversion's to report, with its own words.
    const error_report_silence quiet;
    any_input tolerant;
    if (any && any_input_scan(tolerant, in) != 0)
        return {};
    if (signature_read(in) != 0)
        return {};
    any_input* const reader = any ? &tolerant : nullptr;
    return threads > 1 ? survey_ahead(in, reader, threads) : survey_in_turn(in, reader);
}

void options_choose(run_options& options, const input_survey& survey)
{
    if (!options.smallest || !survey.readable)
        return;
    if ((survey.scrolls || survey.stepped_frames != 0) && !options.scroll) {
        options.scroll = true;
        // The steps were looked for in every frame, so their range is the
        // whole input's; the probe's guess of a faster scene stays where it
        // found scrolling.
        const int32_t guess = survey.scrolls ? scroll_search_range : 0;
        options.scroll_x = std::max(guess, survey.step_x);
        options.scroll_y = std::max(guess, survey.step_y);
    }
    // Stored boxes stand still on the frame while a scrolled canvas moves
    // under them: they stay in use on the frames that do not scroll.
    options.box_repeats_later = repeats_later(survey.change_keys);
    // Mixed colour types are refused by the conversion; nothing to choose.
    if (survey.rgb_frames != 0 && survey.palette_frames != 0)
        return;
    if (survey.rgb_frames != 0) {
        if (!survey.rgb_reducible)
            return;
        if (!options.reduce && !options.expand)
            options.reduce = true;
        if (!options.reduce)
            return;
        // Every frame reduces, so the canvas is a palette one. Its slots are
        // not bounded by the largest colour count: a frame's black finds the
        // first slot no frame filled yet, past the colours of the frames before.
        options.palette_entries = std::max(survey.reduce_bound, 1u);
        // One palette for the run where it fits: a frame that brings colours
        // no longer on screen would otherwise take their slots, a palette
        // change that retires the stored objects that use them. Not where it
        // takes more bits per index than the colours of one frame.
        const run_palette_growth& run = survey.run_palette;
        if (run.fits && run.entries != 0 && depth_for(run.entries) <= depth_for(options.palette_entries)) {
            try {
                options.run_palette.assign(run.palette.begin(), run.palette.begin() + size_t(run.entries) * 3);
            } catch (const std::bad_alloc&) {
                options.run_palette.clear();  // the run goes on as without it
            }
            if (!options.run_palette.empty())
                options.palette_entries = run.entries;
        }
    } else if (survey.palette_frames != 0) {
        if (options.expand)
            return;
        options.palette_entries = std::max(survey.index_bound, 1u);
    } else {
        return;
    }
    options.index_depth = depth_for(options.palette_entries);
}

void options_choose_for(run_options& options, const std::string& from_file)
{
    if (!options.smallest)
        return;
    std::unique_ptr<std::FILE, file_closer> in(std::fopen(from_file.c_str(), "rb"));
    if (!in)
        return;
    options_choose(options, input_survey_take(in.get(), options.any, options.threads));
}
