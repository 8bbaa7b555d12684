// Writes the project's own generated items into a folder, for bench/compare
// (--generated): each class of input -z must handle well stays measured
// without a file held back from the repository.
//
//   generated_items FOLDER
#include <cstdio>
#include <string>

#include "tests/support/arcade_recording.h"
#include "tests/support/desktop_recording.h"
#include "tests/support/document_recording.h"
#include "tests/support/growing_palette.h"
#include "tests/support/sprite_recording.h"
#include "tests/support/terminal_recording.h"

namespace {

int item_write(const std::string& path, const mngtest::bytes& data)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return -1;
    }
    const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    if (std::fclose(f) != 0 || !ok) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return -1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: generated_items FOLDER\n");
        return 1;
    }
    const std::string folder = argv[1];
    // Late colours and far-apart changes on every frame: an arcade game of
    // 776 x 240 at 60 frames a second, 20 s.
    if (item_write(folder + "/gen_arcade_late.mng", mngtest::arcade_file(mngtest::arcade_shape{})) != 0)
        return 1;
    // The same game with a pan of 16 frames of 4 pixels at 10 s: a run that
    // scrolls briefly and otherwise stands still.
    mngtest::arcade_shape panned;
    panned.pan_from = 600;
    panned.pan_frames = 16;
    panned.pan_step = 4;
    if (item_write(folder + "/gen_arcade_pan.mng", mngtest::arcade_file(panned)) != 0)
        return 1;
    // Text typed, command output, scrolling by 1 to 3 text lines: a terminal
    // of 640 x 400, 600 frames at 30 a second.
    if (item_write(folder + "/gen_terminal.mng", mngtest::terminal_file(mngtest::terminal_shape{})) != 0)
        return 1;
    // A document scrolled a line at a time after 1.7 s of stillness, inside
    // still bars: 640 x 480, 480 frames.
    if (item_write(folder + "/gen_document.mng", mngtest::document_file(mngtest::document_shape{})) != 0)
        return 1;
    // A pointer, menus and a dialog over a still window: 800 x 600, 480 frames.
    if (item_write(folder + "/gen_desktop.mng", mngtest::desktop_file(mngtest::desktop_shape{})) != 0)
        return 1;
    // Sprites over a still background on a palette: 400 x 300, 400 frames.
    if (item_write(folder + "/gen_sprites.mng", mngtest::sprite_file(mngtest::sprite_shape{})) != 0)
        return 1;
    // Palette images whose palette grows as new things appear, 320 x 200,
    // 480 frames; and the same with an entry that only still pixels use
    // recoloured every 45 frames.
    if (item_write(folder + "/gen_palette_grows.mng",
                   mngtest::growing_palette_file(mngtest::growing_palette_shape{})) != 0)
        return 1;
    mngtest::growing_palette_shape recoloured;
    recoloured.recolour_every = 45;
    if (item_write(folder + "/gen_palette_recolour.mng", mngtest::growing_palette_file(recoloured)) != 0)
        return 1;
    // On 24-bit, things of 63 colours that come and go: more colours over
    // the run than a palette holds, so -r's palette changes on most frames.
    mngtest::growing_palette_shape coming_and_going;
    coming_and_going.things = 24;
    coming_and_going.appear_every = 20;
    coming_and_going.stripe_colours = 60;
    coming_and_going.life = 60;
    coming_and_going.rgb = true;
    if (item_write(folder + "/gen_palette_rgb.mng", mngtest::growing_palette_file(coming_and_going)) != 0)
        return 1;
    return 0;
}
