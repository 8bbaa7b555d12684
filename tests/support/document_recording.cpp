#include "tests/support/document_recording.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "tests/support/frame_paint.h"
#include "tests/support/text_font.h"

namespace mngtest {

namespace {

constexpr rgb paper = {255, 255, 255};
constexpr rgb ink = {34, 34, 38};
constexpr rgb heading_ink = {24, 72, 150};
constexpr rgb quote_ink = {110, 110, 118};
constexpr rgb title_bar = {52, 56, 66};
constexpr rgb title_ink = {236, 238, 242};
constexpr rgb status_bar = {234, 234, 236};
constexpr rgb status_ink = {60, 60, 64};
constexpr rgb track = {242, 242, 244};
constexpr rgb thumb = {176, 178, 184};

constexpr uint32_t margin = 12;      // text's left edge in the text area
constexpr uint32_t min_columns = 42;  // what document_text's line lengths need
constexpr uint32_t text_lines = 220; // the document's length

const std::array<const char*, 48> words = {
    "the", "of", "a", "to", "in", "and", "is", "that", "for", "it", "as", "with", "on", "be", "at", "by",
    "this", "from", "or", "one", "all", "which", "each", "when", "frame", "picture", "line", "its", "more",
    "first", "time", "where", "what", "file", "shown", "again", "every", "screen", "part", "new", "window",
    "scroll", "reader", "page", "colour", "letter", "moves", "still"};

struct styled_line {
    std::string text;
    rgb colour;
};

std::string pick(seeded_random& r)
{
    return words[random_in(r, 0, uint32_t(words.size() - 1))];
}

// Paragraphs of prose wrapped at `columns`, headings, quoted lines and
// lists, a blank line between blocks.
std::vector<styled_line> document_text(uint32_t columns, uint32_t seed)
{
    // The ranges below reach 42 columns: a narrower window gets lines that
    // run past its edge rather than ranges whose ends cross (which asked for
    // lines billions of letters long).
    columns = std::max(columns, min_columns);
    seeded_random r{seed * 7919u + 3};
    std::vector<styled_line> lines{{"Notes on the animation tools", heading_ink}, {"", ink}};
    uint32_t section = 1;
    while (lines.size() < text_lines) {
        const uint32_t kind = random_in(r, 0, 9);
        if (kind == 0) {
            std::string first = pick(r);
            first[0] = char(first[0] - 'a' + 'A');
            const std::string second = pick(r);
            lines.push_back({std::to_string(section++) + ". " + first + " " + second, heading_ink});
        } else if (kind == 1) {
            const uint32_t n = random_in(r, 2, 5);
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t length = random_in(r, 20, columns - 10);
                std::string item = "  - ";
                while (item.size() < length) {
                    item += pick(r);
                    item += ' ';
                }
                lines.push_back({item, ink});
            }
        } else if (kind == 2) {
            const uint32_t length = random_in(r, 30, columns - 12);
            std::string q = "    > ";
            while (q.size() < length) {
                q += pick(r);
                q += ' ';
            }
            lines.push_back({q, quote_ink});
        } else {
            // A paragraph of 2 to 7 lines, wrapped at a word.
            const uint32_t n = random_in(r, 2, 7);
            std::string line;
            for (uint32_t i = 0; i < n;) {
                const std::string w = pick(r);
                if (line.size() + 1 + w.size() > columns) {
                    lines.push_back({line, ink});
                    line.clear();
                    ++i;
                }
                if (!line.empty())
                    line += ' ';
                line += w;
            }
            line += '.';
            lines.push_back({line, ink});
        }
        lines.push_back({"", ink});
    }
    lines.resize(text_lines);
    return lines;
}

uint32_t text_area_height(const document_shape& shape)
{
    return shape.height - document_title_height - document_status_height;
}

uint32_t visible_lines(const document_shape& shape)
{
    return text_area_height(shape) / document_line_height;
}

// The top line at every frame: still for still_frames, then steps of one
// line, mostly down, each after a pause of a few frames and now and then of
// a reading pause.
std::vector<uint32_t> scroll_schedule(const document_shape& shape)
{
    seeded_random r{shape.seed};
    const uint32_t last = text_lines - visible_lines(shape);
    std::vector<uint32_t> top(shape.frames, 0);
    uint32_t line = 0;
    uint32_t wait = shape.still_frames;
    for (uint32_t k = 0; k < shape.frames; ++k) {
        if (wait == 0) {
            if (random_in(r, 0, 9) == 0 && line > 0)
                --line;
            else if (line < last)
                ++line;
            wait = random_in(r, 0, 7) == 0 ? random_in(r, 15, 45) : random_in(r, 1, 6);
        }
        --wait;
        top[k] = line;
    }
    return top;
}

struct page {
    test_frame text;  // the whole document, text area wide
    test_frame frame; // the bars and the empty text area
};

page page_of(const document_shape& shape)
{
    const uint32_t w = shape.width - document_scrollbar_width;
    const glyph_set glyphs = glyphs_of(document_face);
    const glyph_set ui = glyphs_of(ui_face);
    const std::vector<styled_line> lines = document_text((w - 2 * margin) / document_face.cell_width, shape.seed);
    page p{blank_frame(w, text_lines * document_line_height, paper), blank_frame(shape.width, shape.height, paper)};
    for (uint32_t i = 0; i < lines.size(); ++i)
        draw_text(p.text, glyphs, margin, int64_t(i * document_line_height), lines[i].text, lines[i].colour);
    test_frame& f = p.frame;
    fill_rect(f, 0, 0, shape.width, document_title_height, title_bar);
    draw_text(f, ui, 10, 7, "notes.txt - Reader", title_ink);
    for (uint32_t b = 0; b < 3; ++b)  // the window's buttons
        frame_rect(f, shape.width - 26 - b * 24, 7, 14, 14, title_ink);
    const uint32_t status_top = shape.height - document_status_height;
    fill_rect(f, 0, status_top, shape.width, document_status_height, status_bar);
    fill_rect(f, 0, status_top, shape.width, 1, thumb);
    draw_text(f, ui, 10, status_top + 5, "UTF-8     Plain text     100%     Read only", status_ink);
    fill_rect(f, w, document_title_height, document_scrollbar_width, text_area_height(shape), track);
    return p;
}

test_frame render(const page& p, const document_shape& shape, uint32_t top)
{
    test_frame f = p.frame;
    const uint32_t w = shape.width - document_scrollbar_width;
    const uint32_t h = text_area_height(shape);
    copy_rect(f, 0, document_title_height, p.text, 0, int64_t(top * document_line_height), w, h);
    // The thumb: as tall as the share of the document shown, as far down as
    // the share scrolled.
    const uint32_t lines = p.text.height / document_line_height;
    const uint32_t thumb_h = std::max<uint32_t>(20, h * visible_lines(shape) / lines);
    const uint32_t thumb_y = (h - thumb_h) * top / (lines - visible_lines(shape));
    fill_rect(f, w + 3, document_title_height + thumb_y, document_scrollbar_width - 6, thumb_h, thumb);
    // The pointer rests over the text while the wheel turns.
    draw_pointer(f, shape.width * 2 / 3, shape.height * 2 / 5);
    return f;
}

}  // namespace

uint32_t document_top_line(const document_shape& shape, uint32_t k)
{
    return scroll_schedule(shape)[k];
}

test_frame document_frame(const document_shape& shape, uint32_t k)
{
    return render(page_of(shape), shape, scroll_schedule(shape)[k]);
}

bytes document_file(const document_shape& shape)
{
    const page p = page_of(shape);
    const std::vector<uint32_t> top = scroll_schedule(shape);
    bytes file = cat({signature(), chunk("MHDR", mhdr_data(shape.width, shape.height, 30))});
    for (uint32_t k = 0; k < shape.frames; ++k) {
        const bytes group = png_group(render(p, shape, top[k]));
        file.insert(file.end(), group.begin(), group.end());
    }
    const bytes mend = chunk("MEND", {});
    file.insert(file.end(), mend.begin(), mend.end());
    return file;
}

}  // namespace mngtest
