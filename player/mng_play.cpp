// Written from the MNG 1.0 and PNG rules, with libmng's readings of them
// where the two could differ (each is pinned by a test that plays the same
// file in both): when a picture is timed, what the background is, how alpha
// is rounded. It shares no code with animpress, so that it can judge
// animpress output.
#include "player/mng_play.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include "player/canvas_draw.h"
#include "player/chunk_walk.h"
#include "player/delta_image.h"
#include "player/fram_read.h"
#include "player/image_object.h"
#include "player/png_image.h"
#include "player/png_rows.h"

namespace mngplay {

uint64_t delay_ms(uint64_t ticks, uint32_t ticks_per_second)
{
    if (ticks == 0)
        return 0;
    if (ticks_per_second == 0)
        return ticks;
    const uint64_t ms = ticks * 1000 / ticks_per_second;
    return ms == 0 ? 1 : ms;
}

namespace {

// Frames kept in memory when no sink takes them.
constexpr uint64_t max_kept_bytes = uint64_t(1) << 31;

// The object attributes a DEFI sets; libmng keeps them for every later
// image until the next DEFI.
struct defi_state {
    uint32_t id = 0;
    bool visible = true;
    int64_t x = 0;
    int64_t y = 0;
    bool clipped = false;
    clip_box clip;
};

class player {
public:
    player(const std::vector<uint8_t>& file, const frame_sink* sink) : sink_(sink)
    {
        walker_.file = &file;
        // Every image's pixels come out of its own deflate data, at most
        // 1032:1, 8 samples to the byte at 1 bit; clones are held to the same
        // bound.
        object_budget_ = std::min<uint64_t>(uint64_t(1) << 32, 8 * 1032 * (uint64_t(file.size()) + 64));
    }

    play_result run()
    {
        if (play() == 0)
            result_.ok = true;
        return std::move(result_);
    }

private:
    const frame_sink* sink_;
    chunk_walker walker_;
    play_result result_;
    bool stopped_ = false;  // the sink asked for no more frames
    row_decoder decoder_;

    canvas screen_;
    played_frame frame_;      // the picture handed out, its rgb kept between frames
    uint64_t kept_bytes_ = 0;
    uint64_t clock_ticks_ = 0, clock_ms_ = 0;

    std::map<uint32_t, placed_object> objects_;
    uint64_t object_bytes_ = 0, object_budget_ = 0;
    defi_state defi_;
    std::vector<uint8_t> global_palette_;
    uint8_t back_[3] = {0, 0, 0};
    uint32_t back_image_ = 0;  // the object BACK makes the background image, 0: none

    // Framing: the mode, the delays of the default and of this subframe,
    // and the layer clip likewise.
    uint8_t mode_ = 1;
    uint32_t default_delay_ = 1, delay_ = 1;
    clip_box default_clip_, clip_;
    bool layer_in_subframe_ = false;
    bool drawn_any_ = false;  // a layer has been drawn
    // Before the first layer, each FRAM paints the background, which is then
    // shown at the end even if no layer ever comes.
    bool background_shown_ = false;
    // A picture drawn and not yet timed.
    bool pending_ = false;
    // A FRAM has come: in libmng a FRAM that turns a picture pending in mode
    // 1 or 3 to mode 4 times it, unless it is the file's first FRAM (one that
    // turns it to mode 2 never does), and the next timer then runs for the
    // new subframe's delay.
    bool fram_seen_ = false;
    // The delay the next timer runs for. libmng takes it from the subframe
    // when a layer is drawn in it or when a timer ends it, not when the FRAM
    // comes: a subframe of mode 2 or 4 with no layer is timed with the delay
    // of the subframe before it.
    uint32_t timer_delay_ = 1;

    int fail(const std::string& why)
    {
        result_.error = why + " (at byte " + std::to_string(walker_.at) + ")";
        return -1;
    }

    int next(raw_chunk& c)
    {
        std::string error;
        if (chunk_next(walker_, c, error) != 0)
            return fail(error);
        return 0;
    }

    int play()
    {
        static const uint8_t mng_sig[8] = {0x8A, 0x4D, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
        const std::vector<uint8_t>& file = *walker_.file;
        if (file.size() < 8 || std::memcmp(file.data(), mng_sig, 8) != 0)
            return fail("not an MNG signature");
        walker_.at = 8;
        raw_chunk c;
        if (next(c) != 0)
            return -1;
        if (c.type != chunk_code("MHDR") || c.length != 28)
            return fail("the first chunk is not a 28-byte MHDR");
        screen_.width = get32(c.data);
        screen_.height = get32(c.data + 4);
        result_.width = screen_.width;
        result_.height = screen_.height;
        result_.ticks_per_second = get32(c.data + 8);
        if (frame_size_refused(screen_.width, screen_.height))
            return fail("unsupported frame size");
        canvas_fill(screen_, 0, 0, 0);
        default_clip_ = clip_box{0, int64_t(screen_.width), 0, int64_t(screen_.height)};
        clip_ = default_clip_;
        frame_.width = screen_.width;
        frame_.height = screen_.height;
        while (!stopped_) {
            if (next(c) != 0)
                return -1;
            if (c.type == chunk_code("MEND")) {
                // The last picture has no timer after it: libmng shows it and ends.
                if (empty_subframe_background() != 0)
                    return -1;
                if (pending_ || (!drawn_any_ && background_shown_))
                    emit(timer_delay_);
                return 0;
            }
            if (top_level(c) != 0)
                return -1;
        }
        return 0;
    }

    int top_level(const raw_chunk& c)
    {
        switch (c.type) {
        case chunk_code("FRAM"): return fram(c);
        case chunk_code("DEFI"): return defi(c);
        case chunk_code("IHDR"): return png_image(c);
        case chunk_code("DHDR"): return delta_image(c);
        case chunk_code("MOVE"): return move(c);
        case chunk_code("CLON"): return clon(c);
        case chunk_code("DISC"): return disc(c);
        case chunk_code("SHOW"): return show(c);
        case chunk_code("BACK"): return back(c);
        case chunk_code("TERM"): return term(c);
        case chunk_code("PLTE"): return global_plte(c);
        default: break;
        }
        if (ancillary(c.type))
            return 0;
        return fail("unexpected chunk " + chunk_name(c.type));
    }

    // ---- pictures and their time

    void emit(uint32_t ticks)
    {
        frame_.start_ticks = clock_ticks_;
        frame_.start_ms = clock_ms_;
        frame_.duration_ticks = ticks;
        frame_.duration_ms = delay_ms(ticks, result_.ticks_per_second);
        clock_ticks_ += frame_.duration_ticks;
        clock_ms_ += frame_.duration_ms;
        frame_.rgb = screen_.rgb;
        pending_ = false;
        ++result_.frame_count;
        if (sink_ && *sink_) {
            if (!(*sink_)(frame_))
                stopped_ = true;
            return;
        }
        kept_bytes_ += frame_.rgb.size();
        result_.frames.push_back(frame_);
    }

    // libmng sets no timer for a delay of zero: what was drawn stays
    // pending and is drawn over by what follows.
    int timer(uint32_t ticks)
    {
        if (ticks == 0)
            return 0;
        emit(ticks);
        if (kept_bytes_ > max_kept_bytes)
            return fail("too many frames to keep in memory");
        return 0;
    }

    // One foreground layer: the object drawn at its place. In framing modes
    // 1 and 3 every layer is a picture of its own, timed when the next layer
    // comes; in 2 and 4 the layers of a subframe make one picture, timed at
    // the next FRAM.
    int layer(const placed_object& object)
    {
        if ((mode_ == 1 || mode_ == 3) && pending_ && timer(timer_delay_) != 0)
            return -1;
        if ((!drawn_any_ || mode_ == 3 || (mode_ == 4 && !layer_in_subframe_)) && background() != 0)
            return -1;
        drawn_any_ = true;
        layer_in_subframe_ = true;
        object_draw(screen_, object, clip_);
        pending_ = true;
        timer_delay_ = delay_;
        return 0;
    }

    // A subframe of mode 4 without a layer (after one that had layers) shows
    // the background in libmng, not the picture before it, when its timer
    // runs or the file ends.
    int empty_subframe_background()
    {
        if (mode_ != 4 || layer_in_subframe_ || !drawn_any_ || (timer_delay_ == 0 && !pending_))
            return 0;
        if (background() != 0)
            return -1;
        pending_ = true;
        return 0;
    }

    int fram(const raw_chunk& c)
    {
        fram_change change;
        std::string error;
        if (fram_read(c, change, error) != 0)
            return fail(error);
        if (!drawn_any_) {
            if (background() != 0)
                return -1;
            background_shown_ = true;
        }
        // A subframe of mode 2 or 4 ends here, even an empty one.
        bool timed_on_switch = false;
        if (mode_ == 2 || mode_ == 4) {
            if (empty_subframe_background() != 0 || timer(timer_delay_) != 0)
                return -1;
            timer_delay_ = delay_;
        } else if (pending_ && fram_seen_ && change.framing_mode == 4) {
            if (timer(timer_delay_) != 0)
                return -1;
            timed_on_switch = true;
        }
        fram_seen_ = true;
        if (change.framing_mode != 0)
            mode_ = change.framing_mode;
        delay_ = default_delay_;
        if (change.delay_change != 0) {
            delay_ = change.delay;
            if (change.delay_change == 2)
                default_delay_ = change.delay;
        }
        if (timed_on_switch)
            timer_delay_ = delay_;
        const clip_box previous = clip_;
        clip_ = default_clip_;
        if (change.clip_change != 0) {
            clip_box box = change.clip;
            if (change.clip_relative) {
                box.left += previous.left;
                box.right += previous.right;
                box.top += previous.top;
                box.bottom += previous.bottom;
            }
            clip_ = box;
            if (change.clip_change == 2)
                default_clip_ = box;
        }
        layer_in_subframe_ = false;
        return 0;
    }

    // ---- objects

    int budget(uint64_t bytes)
    {
        if (bytes > object_budget_ - object_bytes_)
            return fail("image objects take more memory than the file can describe");
        object_bytes_ += bytes;
        return 0;
    }

    void release(placed_object& object)
    {
        if (object.image && object.image.use_count() == 1)
            object_bytes_ -= object.image->samples.size();
        object.image.reset();
    }

    void store(uint32_t id, placed_object&& object)
    {
        auto it = objects_.find(id);
        if (it != objects_.end()) {
            release(it->second);
            it->second = std::move(object);
        } else {
            objects_.emplace(id, std::move(object));
        }
    }

    placed_object* find(uint32_t id)
    {
        auto it = objects_.find(id);
        return it == objects_.end() ? nullptr : &it->second;
    }

    int defi(const raw_chunk& c)
    {
        const uint32_t n = c.length;
        if (n != 2 && n != 3 && n != 4 && n != 12 && n != 28)
            return fail("DEFI of bad length");
        defi_ = defi_state{};
        defi_.id = get16(c.data);
        if (n >= 3 && c.data[2] > 1)
            return fail("DEFI with a bad do-not-show flag");
        if (n >= 4 && c.data[3] > 1)
            return fail("DEFI with a bad concrete flag");
        defi_.visible = n < 3 || c.data[2] == 0;
        if (n >= 12) {
            defi_.x = get_signed32(c.data + 4);
            defi_.y = get_signed32(c.data + 8);
        }
        if (n == 28) {
            defi_.clipped = true;
            defi_.clip = clip_box{get_signed32(c.data + 12), get_signed32(c.data + 16), get_signed32(c.data + 20),
                                  get_signed32(c.data + 24)};
        }
        return 0;
    }

    int global_plte(const raw_chunk& c)
    {
        std::string error;
        if (palette_read(c, global_palette_, error) != 0)
            return fail(error);
        if (global_palette_.empty())
            return fail("empty global PLTE");
        return 0;
    }

    int png_image(const raw_chunk& ihdr)
    {
        auto image = std::make_shared<image_buffer>();
        std::string error;
        if (png_image_read(walker_, ihdr, global_palette_, decoder_, *image, error) != 0)
            return fail(error);
        placed_object object;
        object.image = std::move(image);
        object.visible = defi_.visible;
        object.x = defi_.x;
        object.y = defi_.y;
        object.clipped = defi_.clipped;
        object.clip = defi_.clip;
        const bool shown = object.visible;
        if (defi_.id == 0) {
            // Object 0 is shown once and not kept.
            return shown ? layer(object) : 0;
        }
        if (budget(object.image->samples.size()) != 0)
            return -1;
        store(defi_.id, std::move(object));
        return shown ? layer(*find(defi_.id)) : 0;
    }

    int delta_image(const raw_chunk& dhdr)
    {
        const uint32_t n = dhdr.length;
        if (n != 4 && n != 12 && n != 20)
            return fail("DHDR of bad length");
        placed_object* object = find(get16(dhdr.data));
        if (!object)
            return fail("DHDR for an object that does not exist");
        std::string error;
        if (delta_image_read(walker_, dhdr, global_palette_, decoder_, *object->image, error) != 0)
            return fail(error);
        return object->visible ? layer(*object) : 0;
    }

    int move(const raw_chunk& c)
    {
        if (c.length != 13)
            return fail("MOVE of bad length");
        const uint32_t first = get16(c.data), last = get16(c.data + 2);
        const uint8_t type = c.data[4];
        if (first > last)
            return fail("MOVE with first id above last id");
        if (type > 1)
            return fail("MOVE of unknown type");
        const int64_t x = get_signed32(c.data + 5), y = get_signed32(c.data + 9);
        for (auto it = objects_.lower_bound(first); it != objects_.end() && it->first <= last; ++it) {
            placed_object& object = it->second;
            object.x = type == 0 ? x : object.x + x;
            object.y = type == 0 ? y : object.y + y;
        }
        return 0;
    }

    int clon(const raw_chunk& c)
    {
        const uint32_t n = c.length;
        if (n != 4 && n != 5 && n != 6 && n != 7 && n != 16)
            return fail("CLON of bad length");
        const uint32_t source_id = get16(c.data), clone_id = get16(c.data + 2);
        placed_object* source = find(source_id);
        if (!source)
            return fail("CLON of an object that does not exist");
        if (clone_id == 0 || clone_id == source_id)
            return fail("CLON to object 0 or to itself");
        const uint8_t type = n >= 5 ? c.data[4] : 0;
        if (type > 2 || (n >= 6 && c.data[5] > 1) || (n >= 7 && c.data[6] > 1) || (n == 16 && c.data[7] > 1))
            return fail("CLON with a bad field");
        placed_object clone = *source;
        if (n >= 6)
            clone.visible = c.data[5] == 0;
        if (n == 16) {
            const int64_t x = get_signed32(c.data + 8), y = get_signed32(c.data + 12);
            clone.x = c.data[7] == 0 ? x : source->x + x;
            clone.y = c.data[7] == 0 ? y : source->y + y;
        }
        if (type == 0) {
            // A full clone has pixels of its own.
            if (budget(source->image->samples.size()) != 0)
                return -1;
            clone.image = std::make_shared<image_buffer>(*source->image);
        } else if (type == 2) {
            // Renumbering: the source id is gone.
            source->image.reset();
            objects_.erase(source_id);
        }
        store(clone_id, std::move(clone));
        placed_object* stored = find(clone_id);
        return stored->visible ? layer(*stored) : 0;
    }

    int disc(const raw_chunk& c)
    {
        if (c.length % 2 != 0)
            return fail("DISC of bad length");
        if (c.length == 0) {
            for (auto& entry : objects_)
                release(entry.second);
            objects_.clear();
            return 0;
        }
        for (uint32_t i = 0; i < c.length; i += 2) {
            auto it = objects_.find(get16(c.data + i));
            if (it != objects_.end()) {
                release(it->second);
                objects_.erase(it);
            }
        }
        return 0;
    }

    int show(const raw_chunk& c)
    {
        const uint32_t n = c.length;
        if (n != 0 && n != 2 && n != 4 && n != 5)
            return fail("SHOW of bad length");
        // libmng reads an empty SHOW as object 1 alone.
        uint32_t first = 1, last = 1;
        uint8_t mode = 0;
        if (n >= 2)
            first = last = get16(c.data);
        if (n >= 4)
            last = get16(c.data + 2);
        if (n == 5)
            mode = c.data[4];
        if (first > last)
            return fail("SHOW with first id above last id");
        if (mode > 7)
            return fail("SHOW of unknown mode");
        const auto range_begin = objects_.lower_bound(std::max<uint32_t>(first, 1));
        const auto range_end = objects_.upper_bound(last);
        if (mode >= 6)
            return show_cycle(range_begin, range_end, mode == 6);
        for (auto it = range_begin; it != range_end; ++it) {
            placed_object& object = it->second;
            bool display = false;
            switch (mode) {
            case 0: object.visible = true, display = true; break;
            case 1: object.visible = false; break;
            case 2: display = object.visible; break;
            case 3: object.visible = true; break;
            case 4: object.visible = !object.visible, display = object.visible; break;
            default: object.visible = !object.visible; break;
            }
            if (display && layer(object) != 0)
                return -1;
        }
        return 0;
    }

    // SHOW modes 6 and 7: the object after the first visible one in the
    // range (the first one when none is, or after the last) becomes the only
    // visible one.
    using object_iterator = std::map<uint32_t, placed_object>::iterator;
    int show_cycle(object_iterator begin, object_iterator end, bool display)
    {
        if (begin == end)
            return 0;
        object_iterator chosen = begin;
        for (auto it = begin; it != end; ++it)
            if (it->second.visible) {
                chosen = std::next(it) == end ? begin : std::next(it);
                break;
            }
        for (auto it = begin; it != end; ++it)
            it->second.visible = it == chosen;
        return display ? layer(chosen->second) : 0;
    }

    // The background layer: the BACK colour, then the background image
    // where BACK names one, drawn at its object's place over the whole frame
    // whatever the layer clip (libmng_transparent_deltas_test).
    int background()
    {
        canvas_fill(screen_, back_[0], back_[1], back_[2]);
        if (back_image_ == 0)
            return 0;
        const auto it = objects_.find(back_image_);
        if (it == objects_.end())
            return fail("the background image is not a defined object");
        object_draw(screen_, it->second, default_clip_frame());
        return 0;
    }

    clip_box default_clip_frame() const
    {
        return clip_box{0, int64_t(screen_.width), 0, int64_t(screen_.height)};
    }

    int back(const raw_chunk& c)
    {
        const uint32_t n = c.length;
        if (n != 6 && n != 7 && n != 9 && n != 10)
            return fail("BACK of bad length");
        const uint8_t mandatory = n >= 7 ? c.data[6] : 0;
        if (mandatory > 3)
            return fail("BACK with a bad mandatory flag");
        // A background image is drawn only where the file says it is
        // mandatory, and not tiled.
        back_image_ = 0;
        if ((mandatory & 2) != 0 && n >= 9 && get16(c.data + 7) != 0) {
            if (n == 10 && c.data[9] != 0)
                return fail("tiled background images are not supported");
            back_image_ = get16(c.data + 7);
        }
        // libmng paints the BACK colour only when the file says it is
        // mandatory; otherwise its own background, black here.
        if ((mandatory & 1) != 0) {
            back_[0] = c.data[0];
            back_[1] = c.data[2];
            back_[2] = c.data[4];
        } else {
            back_[0] = back_[1] = back_[2] = 0;
        }
        return 0;
    }

    int term(const raw_chunk& c)
    {
        if ((c.length != 1 && c.length != 10) || c.data[0] > 3)
            return fail("TERM of bad length or action");
        return 0;
    }
};

}  // namespace

play_result play_mng(const std::vector<uint8_t>& file)
{
    return player(file, nullptr).run();
}

play_result play_mng(const std::vector<uint8_t>& file, const frame_sink& sink)
{
    return player(file, &sink).run();
}

bool refusal_arrived(const std::vector<uint8_t>& file, arrival_scan& scan)
{
    while (!scan.done && file.size() >= scan.at && file.size() - scan.at >= 12) {
        const uint8_t* p = &file[scan.at];
        const uint32_t length = get32(p);
        // The play stops at a length it cannot walk past, whatever follows.
        if (length > 0x7fffffffu) {
            scan.done = true;
            break;
        }
        if (file.size() - scan.at - 12 < length)
            break;  // the rest of this chunk is still to come
        const uint32_t type = get32(p + 4);
        const bool first = scan.at == 8;
        scan.at += 12 + size_t(length);
        // Nothing after MEND is played.
        if (type == chunk_code("MEND")) {
            scan.done = true;
            break;
        }
        // An IHDR is either an image, whose size is checked first, or a
        // chunk out of place: the play fails on it either way.
        if ((first && type == chunk_code("MHDR") && length == 28 && frame_size_refused(get32(p + 8), get32(p + 12))) ||
            (type == chunk_code("IHDR") && length == 13 && image_size_refused(get32(p + 8), get32(p + 12))))
            return true;
    }
    return false;
}

play_result play_mng_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        play_result r;
        r.error = "cannot read " + path;
        return r;
    }
    const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return play_mng(file);
}

}  // namespace mngplay
