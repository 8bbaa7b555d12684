#include "animexpand/expand_run.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "animexpand/base_period.h"
#include "animexpand/expand_options.h"
#include "animexpand/expand_report.h"
#include "animexpand/mng_output.h"
#include "animexpand/picture_batch.h"
#include "animexpand/png_folder.h"
#include "common/atomic_output.h"
#include "common/byte_order.h"
#include "common/error_report.h"
#include "player/mng_play.h"

namespace {

// Nearly four hours at 300 frames a second.
constexpr uint64_t max_base_rate_frames = uint64_t(1) << 22;

// The whole input: the player works on a file in memory, and holding it is
// what lets FROM_FILE and TO_FILE be the same file.
int file_read(const std::string& name, std::vector<uint8_t>& file)
{
    std::unique_ptr<std::FILE, decltype(&std::fclose)> in(std::fopen(name.c_str(), "rb"), &std::fclose);
    if (!in) {
        read_failed(name, errno);
        return -1;
    }
    try {
        uint8_t buffer[1 << 16];
        size_t got = 0;
        mngplay::arrival_scan scan;
        while ((got = std::fread(buffer, 1, sizeof buffer, in.get())) > 0) {
            file.insert(file.end(), buffer, buffer + got);
            // The play of what is here already ends as the whole file's would.
            if (mngplay::refusal_arrived(file, scan))
                break;
        }
    } catch (const std::bad_alloc&) {
        low_memory();
        return -1;
    }
    if (std::ferror(in.get())) {
        read_failed(name, errno);
        return -1;
    }
    return 0;
}

// Where the pictures go: one of the three forms, opened at the first picture
// (or at the end, for a file that shows none). MNG and PNG pictures are
// encoded in batches on several threads; raw frames go out as they come.
struct output {
    explicit output(const expand_options& given) : options(given) {}
    const expand_options& options;
    std::unique_ptr<temp_output> file;   // the MNG file, or raw frames into a file
    std::unique_ptr<png_folder> folder;  // -p
    std::unique_ptr<picture_batch> batch;
    std::FILE* stream = nullptr;         // where MNG or raw bytes go
    mng_writer mng;
    bool open = false;

    int begin(uint32_t width, uint32_t height, uint32_t rate)
    {
        open = true;
        if (options.form != output_form::raw) {
            batch = std::make_unique<picture_batch>(width, height);
            batch->each = [this](const batch_picture& p) { return encoded(p); };
        }
        if (options.form == output_form::png_folder) {
            folder = std::make_unique<png_folder>(options.to_file, rate);
            return folder->create();
        }
        if (options.form == output_form::raw && options.to_file == "-") {
            stream = stdout;
        } else {
            file = std::make_unique<temp_output>(options.to_file, ".animexpand-", write_failed);
            if (file->create() != 0)
                return -1;
            stream = file->file();
        }
        if (options.form == output_form::mng)
            return mng_begin(mng, stream, options.to_file, width, height, rate);
        return 0;
    }

    // A picture shown for `copies` x `ticks`, written as that many frames.
    int picture(const mngplay::played_frame& frame, uint64_t start_ticks, uint64_t ticks, uint64_t copies)
    {
        if (batch)
            return batch->add(frame.rgb, start_ticks, ticks, copies);
        for (uint64_t i = 0; i < copies; ++i)
            if (std::fwrite(frame.rgb.data(), 1, frame.rgb.size(), stream) != frame.rgb.size()) {
                write_failed(options.to_file, errno);
                return -1;
            }
        return 0;
    }

    int encoded(const batch_picture& p)
    {
        for (uint64_t i = 0; i < p.copies; ++i) {
            const int status =
                options.form == output_form::mng
                    ? mng_picture(mng, p.chunks, p.ticks)
                    : folder->picture(p.chunks, p.start_ticks + i * p.ticks, p.ticks);
            if (status != 0)
                return -1;
        }
        return 0;
    }

    int finish(const mngplay::play_result& played)
    {
        if (batch && batch->flush() != 0)
            return -1;
        switch (options.form) {
        case output_form::mng:
            if (mng_end(mng) != 0)
                return -1;
            return file->commit();
        case output_form::png_folder:
            return folder->commit(played.width, played.height);
        case output_form::raw:
            if (file)
                return file->commit();
            if (std::fflush(stdout) != 0) {
                write_failed(options.to_file, errno);
                return -1;
            }
            return 0;
        case output_form::ffmpeg_options:
            break;
        }
        return -1;
    }
};

}  // namespace

int animexpand_main(int argc, const char* const* argv)
{
    expand_options options;
    if (options_parse(argc, argv, options) != 0) {
        usage_print();
        return 1;
    }
    std::vector<uint8_t> file;
    if (file_read(options.from_file, file) != 0)
        return 1;
    const auto play_failed = [&](const mngplay::play_result& played) {
        std::fprintf(stderr, "Cannot play %s: %s\n", options.from_file.c_str(), played.error.c_str());
        return 1;
    };

    // Raw frames have one rate, and -b asks for it: a first play finds the
    // base period, and checks the whole file before a byte is written. -f
    // says what -r would write, and refuses what -r would refuse.
    const bool raw_frames = options.form == output_form::raw || options.form == output_form::ffmpeg_options;
    const bool at_base_rate = options.base_rate || raw_frames;
    uint64_t period = 0;
    if (at_base_rate) {
        // Every picture lasts a whole number of periods, or none at all (then
        // it is written once).
        uint64_t total_ticks = 0, instant = 0;
        const mngplay::play_result first = mngplay::play_mng(file, [&](const mngplay::played_frame& frame) {
            period_add(period, frame.duration_ticks);
            total_ticks += frame.duration_ticks;
            instant += frame.duration_ticks == 0;
            return true;
        });
        if (!first.ok)
            return play_failed(first);
        // A few bytes of FRAM can ask for a delay of billions of periods;
        // past this many frames the output is refused before it is begun.
        const uint64_t frames = instant + (period == 0 ? 0 : total_ticks / period);
        if (frames > max_base_rate_frames) {
            std::fprintf(stderr, "Cannot expand %s: %llu frames at the base rate, more than %llu\n",
                         options.from_file.c_str(), static_cast<unsigned long long>(frames),
                         static_cast<unsigned long long>(max_base_rate_frames));
            return 1;
        }
        // The frame count alone lets a small frame through that repeats
        // into gigabytes.
        const uint64_t frame_bytes = uint64_t(first.width) * first.height * 3;
        const uint64_t raw_bytes = frames * frame_bytes;
        if (raw_frames && raw_bytes > options.raw_limit) {
            std::fprintf(stderr,
                         "Cannot expand %s: %llu frames of %ux%u at %s a second come to %llu bytes, more than "
                         "the limit of %llu (-l raises it)\n",
                         options.from_file.c_str(), static_cast<unsigned long long>(frames), first.width,
                         first.height, period_rate(period, first.ticks_per_second).c_str(),
                         static_cast<unsigned long long>(raw_bytes),
                         static_cast<unsigned long long>(options.raw_limit));
            return 1;
        }
        if (options.form == output_form::ffmpeg_options) {
            std::printf("-video_size %ux%u -framerate %s\n", first.width, first.height,
                        period_rate(period, first.ticks_per_second).c_str());
            if (std::fflush(stdout) != 0) {
                write_failed("-", errno);
                return 1;
            }
            return 0;
        }
    }

    output out(options);
    bool failed = false;
    uint64_t start_ticks = 0;
    // The MHDR's rate, which the player has checked once it shows a picture:
    // bytes 8 to 11 of the first chunk's data.
    const uint32_t ticks_per_second = file.size() >= 28 ? be_read32(&file[24]) : 0;
    const mngplay::play_result played = mngplay::play_mng(file, [&](const mngplay::played_frame& frame) {
        if (!out.open && out.begin(frame.width, frame.height, ticks_per_second) != 0) {
            failed = true;
            return false;
        }
        // At the base rate a picture becomes whole periods; one of no
        // duration (only the last can be) is written once as it is.
        uint64_t repeats = 1, each = frame.duration_ticks;
        if (at_base_rate && frame.duration_ticks >= period && period != 0) {
            repeats = period_repeats(period, frame.duration_ticks);
            each = period;
        }
        if (out.picture(frame, start_ticks, each, repeats) != 0) {
            failed = true;
            return false;
        }
        start_ticks += each * repeats;
        return true;
    });
    if (failed)
        return 1;
    if (!played.ok)
        return play_failed(played);
    if (!out.open && out.begin(played.width, played.height, played.ticks_per_second) != 0)
        return 1;
    return out.finish(played) == 0 ? 0 : 1;
}
