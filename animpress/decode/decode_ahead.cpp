#include "animpress/decode/decode_ahead.h"

#include <exception>
#include <new>
#include <utility>

#include "animpress/decode/frame_decode.h"
#include "common/chunk_stream.h"
#include "common/error_report.h"
#include "common/type_codes.h"

namespace {

// A frame is read with the geometry of the MHDR before it.
void geometry_take(frame_image& image, const frame_image& geometry)
{
    image.width = geometry.width;
    image.height = geometry.height;
    image.ticks_per_second = geometry.ticks_per_second;
}

}  // namespace

decode_ahead::decode_ahead(std::FILE* in, const run_options& options, const frame_image& geometry, any_input* any,
                           size_t frames_ahead)
    : in_(in), options_(options), geometry_(geometry), any_(any), frames_ahead_(frames_ahead)
{
    if (options.reduce)
        palette_chain_start(chain_, options.run_palette);
}

decode_ahead::~decode_ahead()
{
    // Every frame handed out to be laid is laid before the frames go.
    std::unique_lock<std::mutex> lock(laid_mutex_);
    laid_change_.wait(lock, [&] { return to_lay_.empty(); });
}

std::unique_ptr<ahead_frame> decode_ahead::frame_new()
{
    if (!spare_.empty()) {
        std::unique_ptr<ahead_frame> f = std::move(spare_.back());
        spare_.pop_back();
        return f;
    }
    return std::make_unique<ahead_frame>();
}

void decode_ahead::frame_give_back(std::unique_ptr<ahead_frame> frame)
{
    if (!frame)
        return;
    // A task may be laying it still.
    if (frame->to_lay)
        laid_wait(*frame);
    frame->status = 0;
    frame->failure.clear();
    if (spare_.size() < frames_ahead_ + 2) {
        try {
            spare_.push_back(std::move(frame));
        } catch (const std::bad_alloc&) {
            // Not kept for reuse: it goes now.
        }
    }
}

void decode_ahead::entry_read(entry& e)
{
    const error_report_capture keep(e.failure);
    if (chunk_read(in_, e.chunk.data, e.chunk.type) != 0) {
        e.status = -1;
        ended_ = true;
        return;
    }
    if (e.chunk.type == type_fram)
        return;
    if (e.chunk.type == type_mend) {
        ended_ = true;
        return;
    }
    if (e.chunk.type != type_ihdr) {
        held_ = true;
        return;
    }

    try {
        e.frame = frame_new();
    } catch (const std::bad_alloc&) {
        low_memory();
        e.status = -1;
        ended_ = true;
        return;
    }
    ahead_frame* const f = e.frame.get();
    f->to_lay = false;
    f->over_picture = false;
    ++frames_queued_;
    geometry_take(f->image, geometry_);
    // Nothing of the frame's last use may pass for this one's colour work.
    f->colour.survey.taken = false;
    f->colour.expanded = false;
    f->colour.hint = &hint_;
    // Under -a the frame's chunks are read here and it is decoded ahead.
    enum class step { rows, any_group };
    const step decode = any_ == nullptr ? step::rows : step::any_group;
    int read = 0;
    {
        // Reported when the frame's turn comes, after what the caller does
        // with the IHDR before it decodes the frame.
        const error_report_capture keep_frame(f->failure);
        const uint8_t* const ihdr = e.chunk.data.data();
        const uint32_t length = uint32_t(e.chunk.data.size());
        if (decode == step::rows)
            read = frame_chunks_read(f->image, in_, ihdr, length, f->idat, &f->idat_crc);
        else
            read = any_group_read(*any_, f->group, in_, ihdr, length);
    }
    if (read != 0) {
        // Where the stream stands after a broken image group is not known.
        f->status = -1;
        ended_ = true;
        return;
    }
    const run_options& options = options_;
    const any_input* const any = any_;
    // A frame laid over the picture before is laid in file order, on the
    // pool too, as soon as it and the frame before are ready.
    const bool laid = decode == step::any_group && any_->sizes_differ;
    // Under -r every frame takes its turn in the palette chain, on the pool.
    const bool ordered = laid || options.reduce;
    if (ordered) {
        try {
            const std::lock_guard<std::mutex> lock(laid_mutex_);
            to_lay_.push_back(f);
            f->to_lay = true;
            f->over_picture = laid;
            f->lay_ready = false;
            f->laid = false;
        } catch (const std::bad_alloc&) {
            low_memory();
            f->status = -1;
            ended_ = true;
            return;
        }
    }
    entries_.start([this, f, &options, decode, any, laid, ordered](entry&) {
        const error_report_capture keep_work(f->failure);
        // Whatever else gets out of the decoding goes to the caller in the
        // frame's turn (the window keeps it), once the frame has taken its
        // turn to be laid: the frames after it wait for it.
        std::exception_ptr thrown;
        // On a pool thread a shortage that got out would end the process:
        // the frame fails with the line instead, reported in its turn.
        try {
            // The IDAT's CRC first, as the chunk was read. A frame that
            // fails still takes its turn in the steps in file order below.
            if (decode == step::rows && (chunk_crc_check(type_idat, f->idat, f->idat_crc) != 0 ||
                                         frame_rows_decode(f->image, f->idat) != 0))
                f->status = -1;
            if (decode == step::any_group)
                f->status = any_group_decode(*any, f->group, f->image);
            if (f->status == 0 && !laid)
                colour_ahead_take(options, f->image, f->colour);
        } catch (const std::bad_alloc&) {
            low_memory();
            f->status = -1;
        } catch (...) {
            f->status = -1;
            thrown = std::current_exception();
        }
        // Laid or failed, the frame takes its turn: the frames after it wait for it.
        if (ordered)
            lay_decoded(*f);
        if (thrown)
            std::rethrow_exception(thrown);
    });
}

void decode_ahead::lay_decoded(ahead_frame& frame)
{
    bool turn = false;
    {
        const std::lock_guard<std::mutex> lock(laid_mutex_);
        frame.lay_ready = true;
        turn = !laying_ && !to_lay_.empty() && to_lay_.front() == &frame;
        laying_ = laying_ || turn;
    }
    if (turn)
        lay_from(&frame);
}

void decode_ahead::lay_from(ahead_frame* frame)
{
    // The frames after it that are decoded already are laid here too: their
    // tasks have ended.
    while (frame != nullptr)
        frame = lay_one(*frame);
}

ahead_frame* decode_ahead::lay_one(ahead_frame& frame)
{
    {
        const error_report_capture keep(frame.failure);
        try {
            if (frame.over_picture) {
                if (frame.status == 1)
                    frame.status = any_group_finish(*any_, frame.group, frame.image);
                if (frame.status == 0)
                    colour_ahead_take(options_, frame.image, frame.colour);
            }
            // A frame that failed, or whose laying over the canvas waits for
            // its turn, ends the chain: the placing thread gives the slots.
            if (frame.status == 0)
                palette_chain_follow(chain_, frame.image, frame.colour);
            else
                chain_.known = false;
        } catch (const std::bad_alloc&) {
            low_memory();
            frame.status = -1;
        }
    }
    ahead_frame* next = nullptr;
    {
        const std::lock_guard<std::mutex> lock(laid_mutex_);
        frame.laid = true;
        to_lay_.pop_front();
        if (!to_lay_.empty() && to_lay_.front()->lay_ready)
            next = to_lay_.front();
        laying_ = next != nullptr;
    }
    laid_change_.notify_all();
    return next;
}

void decode_ahead::laid_wait(ahead_frame& frame)
{
    std::unique_lock<std::mutex> lock(laid_mutex_);
    laid_change_.wait(lock, [&] { return frame.laid; });
}

void decode_ahead::read_ahead()
{
    // FRAMs between frames are queued too, but never more than a few per frame.
    while (!held_ && !ended_ && frames_queued_ < frames_ahead_ && entries_.size() < 2 * frames_ahead_) {
        entry* const e = entries_.add();
        if (e == nullptr)
            return;
        entry_read(*e);
    }
}

int decode_ahead::next(ahead_chunk& chunk)
{
    failure_.clear();
    if (frames_ahead_ == 0) {
        current_read_ = false;
        handed_ = &chunk;
        if (chunk_read(in_, chunk.data, chunk.type) != 0)
            return -1;
        if (chunk.type == type_ihdr && !current_) {
            try {
                current_ = frame_new();
            } catch (const std::bad_alloc&) {
                low_memory();
                return -1;
            }
        }
        return 0;
    }

    if (handed_held_) {
        handed_held_ = false;
        frame_give_back(std::move(entries_.front_done().frame));
        entries_.pop();
    }
    if (entries_.empty())
        held_ = false;  // the caller has handled every chunk handed on
    read_ahead();
    if (entries_.empty()) {
        const error_report_capture keep(failure_);
        low_memory();
        return -1;
    }
    // It stays first in the window while the caller handles it: its frame
    // may still be decoding.
    entry& e = entries_.front();
    handed_held_ = true;
    if (e.frame)
        --frames_queued_;
    if (e.status != 0) {
        failure_ = std::move(e.failure);
        return -1;
    }
    chunk = std::move(e.chunk);
    return 0;
}

int decode_ahead::frame_wait(ahead_frame*& frame)
{
    failure_.clear();
    if (frames_ahead_ == 0 ? !current_ : !handed_held_ || !entries_.front().frame) {
        const error_report_capture keep(failure_);
        internal_error(208);
        return -1;
    }
    if (frames_ahead_ == 0) {
        ahead_frame& f = *current_;
        // In its turn, as the chunks come: the frame's own chunks follow its IHDR.
        if (!current_read_) {
            current_read_ = true;
            geometry_take(f.image, geometry_);
            const uint8_t* const ihdr = handed_->data.data();
            const uint32_t length = uint32_t(handed_->data.size());
            if (any_ != nullptr)
                f.status = any_frame_read(*any_, f.image, in_, ihdr, length);
            else if (frame_chunks_read(f.image, in_, ihdr, length, f.idat) != 0)
                f.status = -1;
            else
                f.status = frame_rows_decode(f.image, f.idat);
        }
        frame = &f;
        return f.status;
    }
    ahead_frame& f = *entries_.front_done().frame;
    if (f.to_lay)
        laid_wait(f);
    if (f.status == 1) {
        // A frame smaller than the canvas after all (the input changed since
        // the first pass): it is laid over the canvas now, in its turn, and
        // its colour work is done in its turn too.
        const error_report_capture keep(failure_);
        f.status = any_group_finish(*any_, f.group, f.image);
    }
    if (f.status != 0) {
        failure_ += f.failure;
        return -1;
    }
    frame = &f;
    return 0;
}

std::unique_ptr<ahead_frame> decode_ahead::frame_keep()
{
    if (frames_ahead_ == 0)
        return std::move(current_);
    if (!handed_held_)
        return nullptr;
    return std::move(entries_.front_done().frame);
}

int decode_ahead::failure_report()
{
    error_lines_report(failure_);
    failure_.clear();
    return -1;
}
