#include "tests/support/libmng_decode.h"

#include <libmng.h>

#include <cstdlib>
#include <cstring>

namespace mngtest {

namespace {

// libmng expects zeroed blocks from its allocator.
mng_ptr MNG_DECL mem_alloc(mng_size_t size)
{
    return std::calloc(1, size);
}

void MNG_DECL mem_free(mng_ptr p, mng_size_t)
{
    std::free(p);
}

// Far more frames than any test file holds: a looping file (TERM) would
// otherwise play for ever.
constexpr size_t max_frames = 100000;

struct session {
    const std::vector<uint8_t>* file = nullptr;
    size_t at = 0;
    const frame_sink* sink = nullptr;
    libmng_result* result = nullptr;
    bool keep_trace = false;

    uint32_t width = 0, height = 0;
    // Starts black. libmng repaints only where objects lie, so a part of the
    // frame that no object covers keeps what an earlier frame left there.
    std::vector<uint8_t> canvas;
    uint64_t clock = 0;           // virtual milliseconds: the timer always "expires" at once
    bool refreshed = false;       // canvas refreshed since the last frame was taken
    bool stop = false;

    void trace(const std::string& line)
    {
        if (keep_trace)
            result->trace.push_back(line);
    }

    void take_frame(uint32_t length)
    {
        refreshed = false;
        result->spans.push_back({clock, length});
        result->running_time += length;
        played_frame f;
        f.width = width;
        f.height = height;
        f.rgb = canvas;
        ++result->frame_count;
        if (sink && *sink) {
            if (!(*sink)(f))
                stop = true;
        } else {
            result->frames.push_back(std::move(f));
        }
        if (result->frame_count >= max_frames)
            stop = true;
    }
};

session& of(mng_handle h)
{
    return *static_cast<session*>(mng_get_userdata(h));
}

mng_bool MNG_DECL open_stream(mng_handle)
{
    return MNG_TRUE;
}

mng_bool MNG_DECL close_stream(mng_handle)
{
    return MNG_TRUE;
}

mng_bool MNG_DECL read_data(mng_handle h, mng_ptr buf, mng_uint32 len, mng_uint32p got)
{
    session& s = of(h);
    const size_t left = s.file->size() - s.at;
    const size_t n = len < left ? len : left;
    std::memcpy(buf, s.file->data() + s.at, n);
    s.at += n;
    *got = mng_uint32(n);
    return MNG_TRUE;
}

mng_bool MNG_DECL process_header(mng_handle h, mng_uint32 w, mng_uint32 ht)
{
    session& s = of(h);
    s.trace("processheader " + std::to_string(w) + "x" + std::to_string(ht));
    if (uint64_t(w) * ht > (uint64_t(1) << 26))
        return MNG_FALSE;
    s.width = w;
    s.height = ht;
    s.canvas.assign(size_t(w) * ht * 3, 0);
    mng_set_canvasstyle(h, MNG_CANVAS_RGB8);
    return MNG_TRUE;
}

mng_ptr MNG_DECL canvas_line(mng_handle h, mng_uint32 line)
{
    session& s = of(h);
    if (line >= s.height)
        return nullptr;
    return s.canvas.data() + size_t(line) * s.width * 3;
}

mng_bool MNG_DECL refresh(mng_handle h, mng_uint32 x, mng_uint32 y, mng_uint32 w, mng_uint32 ht)
{
    session& s = of(h);
    s.trace("refresh " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" +
            std::to_string(ht));
    s.refreshed = true;
    return MNG_TRUE;
}

mng_uint32 MNG_DECL tick_count(mng_handle h)
{
    return mng_uint32(of(h).clock);
}

mng_bool MNG_DECL set_timer(mng_handle h, mng_uint32 msecs)
{
    session& s = of(h);
    s.trace("settimer " + std::to_string(msecs));
    s.take_frame(msecs);
    s.clock += msecs;
    return MNG_TRUE;
}

std::string last_error(mng_handle h, mng_retcode rc)
{
    mng_int8 severity = 0;
    mng_chunkid chunk = 0;
    mng_uint32 seq = 0;
    mng_int32 e1 = 0, e2 = 0;
    mng_pchar text = nullptr;
    mng_getlasterror(h, &severity, &chunk, &seq, &e1, &e2, &text);
    std::string name;
    for (int i = 3; i >= 0; --i) {
        const char ch = char((chunk >> (8 * i)) & 0xff);
        name += (ch >= 32 && ch < 127) ? ch : '?';
    }
    return "libmng error " + std::to_string(rc) + " (" + (text ? text : "no text") + ") at chunk " + name +
           " #" + std::to_string(seq);
}

}  // namespace

libmng_result libmng_play(const std::vector<uint8_t>& file, libmng_mode mode, const frame_sink* sink,
                          bool keep_trace)
{
    libmng_result result;
    session s;
    s.file = &file;
    s.sink = sink;
    s.result = &result;
    s.keep_trace = keep_trace;

    mng_handle h = mng_initialize(&s, mem_alloc, mem_free, MNG_NULL);
    if (!h) {
        result.error = "mng_initialize failed";
        return result;
    }
    mng_setcb_openstream(h, open_stream);
    mng_setcb_closestream(h, close_stream);
    mng_setcb_readdata(h, read_data);
    mng_setcb_processheader(h, process_header);
    mng_setcb_getcanvasline(h, canvas_line);
    mng_setcb_refresh(h, refresh);
    mng_setcb_gettickcount(h, tick_count);
    mng_setcb_settimer(h, set_timer);
    // Whole images only: no partial paints while a large image is read.
    mng_set_doprogressive(h, MNG_FALSE);

    mng_retcode rc = MNG_NOERROR;
    if (mode == libmng_mode::read_display) {
        rc = mng_readdisplay(h);
    } else {
        rc = mng_read(h);
        s.trace("read done " + std::to_string(rc));
        if (rc == MNG_NOERROR)
            rc = mng_display(h);
    }
    while (rc == MNG_NEEDTIMERWAIT && !s.stop)
        rc = mng_display_resume(h);
    s.trace("end " + std::to_string(rc));

    if (rc == MNG_NOERROR || rc == MNG_NEEDTIMERWAIT) {
        // The last frame has no timer after it when the stream just ends.
        if (s.refreshed && !s.stop)
            s.take_frame(0);
        result.ok = true;
    } else {
        result.error_code = int(rc);
        result.error = last_error(h, rc);
    }
    mng_cleanup(&h);
    return result;
}

}  // namespace mngtest

// libmng 1.0.10 leaks a small row buffer per delta image (allocated in
// mng_init_rowproc with plain calloc, past the allocator given to it); that
// leak is libmng's, not ours, so the leak checker of sanitizer builds skips it.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libmng.so\n";
}
