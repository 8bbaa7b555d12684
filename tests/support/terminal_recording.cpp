/*
 * Plays a made-up terminal session as a state machine, one step a frame, and paints its screen as
 * 24-bit images. start sets up the session, step moves it on according to its mode, and render
 * paints it without changing it. Every choice is drawn from the one generator kept in the session,
 * so adding, dropping or moving a draw changes all that follows for the same seed. Text reaches
 * the screen through write and new_line, which share the cursor held in screen.
 */
#include "tests/support/terminal_recording.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/frame_paint.h"
#include "tests/support/text_font.h"

namespace mngtest {

namespace {

constexpr rgb background = {24, 26, 33};

// The inks of the terminal's colour scheme.
enum ink : uint8_t { plain, green, blue, red, yellow, magenta, cyan, grey };
// Indexed by the values of ink, so both lists have to keep the same order.
constexpr std::array<rgb, 8> inks = {{{204, 204, 204},
                                      {98, 214, 104},
                                      {97, 156, 250},
                                      {238, 88, 80},
                                      {229, 196, 84},
                                      {206, 120, 220},
                                      {86, 200, 212},
                                      {128, 132, 146}}};

// The default cell is a blank in plain ink; clearing and scrolling rely on it to fill empty
// places.
struct cell {
    char ch = ' ';
    uint8_t ink = plain;
};

using text_line = std::vector<cell>;

// Cells lie row by row, the cursor's at row * columns + column. After a full line column equals
// columns, which is no cell, and render then shows no cursor.
struct screen {
    uint32_t columns = 0;
    uint32_t rows = 0;
    std::vector<cell> cells;
    uint32_t row = 0;  // the cursor
    uint32_t column = 0;
};

// A round goes from idle to typing, then through output or pager back to idle; the clear command
// goes back to idle at once.
enum class mode { idle, typing, output, pager };

// Holds all that changes between frames, so a session started from the same shape and stepped as
// often gives the same screen.
struct session {
    screen shown;
    screen saved;  // what the pager covers, given back when it ends
    seeded_random random;
    mode now = mode::idle;
    uint32_t wait = 0;         // frames before the next step of this mode
    std::string command;       // being typed
    size_t typed = 0;
    std::vector<text_line> pending;  // output not yet shown
    std::vector<text_line> page_text;
    size_t page_top = 0;
    uint32_t pages_left = 0;
    uint32_t commands = 0;
    uint32_t frame = 0;
};

void write(screen& s, const text_line& line);

void new_line(screen& s)
{
    s.column = 0;
    if (s.row + 1 < s.rows) {
        ++s.row;
        return;
    }
    // At the bottom the whole screen moves up a line.
    s.cells.erase(s.cells.begin(), s.cells.begin() + s.columns);
    // The erase left the cells a row short; growing them back adds a blank bottom line. The
    // cursor's row stays the last one.
    s.cells.resize(size_t(s.columns) * s.rows);
}

void write(screen& s, const text_line& line)
{
    for (const cell& c : line) {
        if (s.column >= s.columns)
            return;  // long lines are cut, as with the terminal's wrap off
        // Rows adjoin in memory, so without the check above a long line would run on into the next
        // row.
        s.cells[size_t(s.row) * s.columns + s.column++] = c;
    }
}

// Appends text in one ink. Lines are built a statement at a time, so that
// the random draws come in one order whatever the compiler.
void add(text_line& line, std::string_view t, uint8_t k)
{
    // Copies each character, so a view of a temporary string is good enough for callers.
    for (char ch : t)
        line.push_back({ch, k});
}

text_line text(std::string_view t, uint8_t k)
{
    text_line line;
    add(line, t, k);
    return line;
}

void clear(screen& s)
{
    // Also gives the cells their size, so start has to set columns and rows before it calls this.
    s.cells.assign(size_t(s.columns) * s.rows, cell{});
    s.row = s.column = 0;
}

void prompt(screen& s)
{
    // Writes from wherever the cursor stands, so callers first bring it to the start of a line.
    // The prompt takes 25 columns, leaving 55 of 80 for a command.
    text_line line = text("dev@box", green);
    add(line, ":", plain);
    add(line, "~/src/animpress", blue);
    add(line, "$ ", plain);
    write(s, line);
}

// The count in the type has to match the entries: a missing one would be a null pointer, from
// which pick would build a string.
const std::array<const char*, 32> names = {
    "frame", "delta", "palette", "scroll", "window", "buffer", "row", "pixel", "chunk", "image", "object",
    "store", "plan", "size", "count", "width", "height", "index", "colour", "block", "deflate", "filter",
    "canvas", "layer", "offset", "reader", "writer", "shift", "span", "tick", "survey", "region"};
const std::array<const char*, 40> words = {
    "the", "of", "a", "to", "in", "and", "is", "that", "for", "it", "as", "with", "on", "be", "at", "by",
    "this", "from", "or", "one", "all", "which", "each", "when", "frame", "picture", "line", "its", "more",
    "first", "time", "where", "what", "file", "shown", "again", "every", "screen", "part", "new"};

std::string pick(session& s, const auto& list)
{
    // The list must not be empty, as size() - 1 would wrap round.
    return list[random_in(s.random, 0, uint32_t(list.size() - 1))];
}

std::string number(uint32_t n, size_t width)
{
    // Pads on the left to line up columns, so 6 at width 3 gets two blanks. A longer number is
    // kept whole.
    std::string t = std::to_string(n);
    return t.size() < width ? std::string(width - t.size(), ' ') + t : t;
}

std::string prose(session& s, size_t length)
{
    std::string t;
    // Adds whole words until the length is reached, so length is a minimum. The longest word has 7
    // letters, so a request for 78 can give 85 characters, which write cuts at 80 columns.
    while (t.size() < length) {
        if (!t.empty())
            t += ' ';
        t += pick(s, words);
    }
    return t;
}

std::vector<text_line> listing(session& s)
{
    std::vector<text_line> out{text("total " + std::to_string(random_in(s.random, 80, 900)), plain)};
    const uint32_t n = random_in(s.random, 12, 34);
    for (uint32_t i = 0; i < n; ++i) {
        // 0 is a folder, 1 a program, the rest source files. The kind settles the suffix, the
        // rights and the ink together, and only source files take a further draw for their suffix.
        const uint32_t kind = random_in(s.random, 0, 9);
        std::string name = pick(s, names);
        if (kind == 1)
            name += "_bench";
        else if (kind > 1)
            name += random_in(s.random, 0, 1) ? ".cpp" : ".h";
        text_line line = text(kind == 0 ? "drwxr-xr-x" : kind == 1 ? "-rwxr-xr-x" : "-rw-r--r--", plain);
        add(line, " 1 dev dev ", plain);
        add(line, number(random_in(s.random, 100, 99999), 6), plain);
        add(line, " Dec ", plain);
        add(line, number(random_in(s.random, 1, 22), 2), plain);
        add(line, " ", plain);
        add(line, number(random_in(s.random, 10, 23), 2), plain);
        add(line, ":", plain);
        add(line, std::to_string(random_in(s.random, 10, 59)), plain);
        add(line, " ", plain);
        add(line, name, kind == 0 ? blue : kind == 1 ? green : plain);
        out.push_back(line);
    }
    return out;
}

std::vector<text_line> build_log(session& s)
{
    std::vector<text_line> out;
    const uint32_t n = random_in(s.random, 14, 40);
    for (uint32_t i = 0; i < n; ++i) {
        const std::string name = pick(s, names);
        text_line line = text("[", green);
        // Dividing by n + 1 keeps these below 100, which is left for the closing line: with n = 14
        // they run from 6 to 93.
        add(line, number((i + 1) * 100 / (n + 1), 3), green);
        add(line, "%] ", green);
        add(line, "Building CXX object animpress/CMakeFiles/", plain);
        add(line, name, plain);
        add(line, ".dir/", plain);
        add(line, name, plain);
        add(line, ".cpp.o", plain);
        out.push_back(line);
        // About one file in nine gets a warning, which names the file just built.
        if (random_in(s.random, 0, 8) == 0) {
            text_line warning = text(name, plain);
            add(warning, ".cpp:", plain);
            add(warning, std::to_string(random_in(s.random, 10, 900)), plain);
            add(warning, ":", plain);
            add(warning, std::to_string(random_in(s.random, 1, 40)), plain);
            add(warning, ": ", plain);
            add(warning, "warning: ", yellow);
            add(warning, "unused variable '", plain);
            add(warning, pick(s, names), plain);
            add(warning, "'", plain);
            out.push_back(warning);
        }
    }
    out.push_back(text("[100%] Built target animpress", green));
    return out;
}

// The searched word stands in red between two stretches of prose, so one line mixes several inks.
std::vector<text_line> search(session& s, const std::string& word)
{
    std::vector<text_line> out;
    const uint32_t n = random_in(s.random, 6, 26);
    for (uint32_t i = 0; i < n; ++i) {
        text_line line = text("animpress/", magenta);
        add(line, pick(s, names), magenta);
        add(line, ".cpp", magenta);
        add(line, ":", cyan);
        add(line, std::to_string(random_in(s.random, 1, 1200)), green);
        add(line, ":", cyan);
        add(line, "    ", plain);
        add(line, prose(s, random_in(s.random, 4, 20)), plain);
        add(line, " ", plain);
        add(line, word, red);
        add(line, " ", plain);
        add(line, prose(s, random_in(s.random, 2, 20)), plain);
        out.push_back(line);
    }
    return out;
}

std::vector<text_line> history(session& s)
{
    std::vector<text_line> out;
    const uint32_t n = random_in(s.random, 8, 30);
    for (uint32_t i = 0; i < n; ++i) {
        std::string hash;
        for (int d = 0; d < 7; ++d)
            hash += "0123456789abcdef"[random_in(s.random, 0, 15)];
        text_line line = text(hash, yellow);
        add(line, " ", plain);
        add(line, pick(s, names), plain);
        add(line, ": ", plain);
        add(line, prose(s, random_in(s.random, 20, 60)), plain);
        out.push_back(line);
    }
    return out;
}

std::vector<text_line> notes(session& s, uint32_t lines)
{
    std::vector<text_line> out;
    for (uint32_t i = 0; i < lines; ++i) {
        // Of twelve values, one gives a heading, one an empty line, one a grey comment and the
        // other nine plain prose. Both cat and less take their text from here.
        const uint32_t kind = random_in(s.random, 0, 11);
        if (kind == 0) {
            text_line line = text("## ", yellow);
            add(line, pick(s, names), yellow);
            add(line, " ", yellow);
            add(line, pick(s, names), yellow);
            out.push_back(line);
        } else if (kind == 1)
            out.push_back({});
        else if (kind == 2)
            out.push_back(text("    // " + prose(s, random_in(s.random, 10, 50)), grey));
        else
            out.push_back(text(prose(s, random_in(s.random, 30, 78)), plain));
    }
    return out;
}

// The first commands are fixed so that a short session already scrolls,
// clears the screen and pages a file; after them they are drawn at random.
std::string next_command(session& s)
{
    static const std::array<const char*, 5> first = {"ls -l animpress", "make -j8", "clear", "less README.md",
                                                     "grep -rn frame animpress"};
    // Counts every command, fixed or drawn; the sixth is the first to come from the generator.
    const uint32_t n = s.commands++;
    if (n < first.size())
        return first[n];
    // Of 14 values, cat and less have one each and the other commands two each.
    switch (random_in(s.random, 0, 13)) {
    case 0:
    case 1: return "ls -l " + pick(s, names);
    case 2:
    case 3: return "make -j8";
    case 4:
    case 5: return "grep -rn " + pick(s, names) + " animpress";
    case 6:
    case 7: return "git log --oneline";
    case 8: return "cat notes/" + pick(s, names) + ".txt";
    case 9:
    case 10: return "clear";
    case 11: return "less docs/" + pick(s, names) + ".md";
    default: return "cd " + pick(s, names);
    }
}

void show_page(session& s)
{
    screen& p = s.shown;
    clear(p);
    // Sets the cursor by hand instead of calling new_line, so filling the page never scrolls it.
    // The last row is kept for the pager's colon, so 23 rows show 22 lines of text.
    for (uint32_t r = 0; r + 1 < p.rows; ++r) {
        p.row = r;
        p.column = 0;
        if (s.page_top + r < s.page_text.size())
            write(p, s.page_text[s.page_top + r]);
        else
            write(p, text("~", blue));
    }
    p.row = p.rows - 1;
    p.column = 0;
    write(p, text(":", plain));
}

void run(session& s)
{
    const std::string& c = s.command;
    // Leaves the typed line standing and puts the cursor at the start of the next, where the
    // output begins.
    new_line(s.shown);
    if (c == "clear") {
        clear(s.shown);
        prompt(s.shown);
        s.now = mode::idle;
        s.wait = random_in(s.random, 6, 30);
        return;
    }
    if (c.rfind("less ", 0) == 0) {
        // Saved after the line break, so when the pager ends the prompt can be written straight
        // onto the restored screen.
        s.saved = s.shown;
        // Three screens of text cover the first page and the one or two turns drawn below.
        s.page_text = notes(s, s.shown.rows * 3);
        s.page_top = 0;
        s.pages_left = random_in(s.random, 1, 2);
        show_page(s);
        s.now = mode::pager;
        s.wait = random_in(s.random, 20, 45);
        return;
    }
    // The search word starts at 9, the length of "grep -rn ", and ends before the next blank: in
    // "grep -rn frame animpress" that blank is at 14, which gives the 5 letters of "frame". A cd
    // has no output, so the prompt comes back by itself.
    if (c.rfind("ls", 0) == 0)
        s.pending = listing(s);
    else if (c.rfind("make", 0) == 0)
        s.pending = build_log(s);
    else if (c.rfind("grep", 0) == 0)
        s.pending = search(s, c.substr(9, c.find(' ', 9) - 9));
    else if (c.rfind("git", 0) == 0)
        s.pending = history(s);
    else if (c.rfind("cat", 0) == 0)
        s.pending = notes(s, random_in(s.random, 10, 30));
    else
        s.pending.clear();
    s.now = mode::output;
    s.wait = random_in(s.random, 1, 4);
}

// One frame of the session.
void step(session& s)
{
    // Counts waiting frames too, since the cursor's blinking is timed by it.
    ++s.frame;
    // A wait of n lets n frames pass and acts on the one after. The opening wait of 4 has step 5
    // choose a command and step 6 type its first letter.
    if (s.wait > 0) {
        --s.wait;
        return;
    }
    switch (s.now) {
    case mode::idle:
        s.command = next_command(s);
        s.typed = 0;
        s.now = mode::typing;
        break;
    case mode::typing:
        if (s.typed < s.command.size()) {
            write(s.shown, text(std::string(1, s.command[s.typed++]), plain));
            // About one letter in four is followed by a pause of 1 to 4 frames; the others follow
            // frame by frame.
            s.wait = random_in(s.random, 0, 3) == 0 ? random_in(s.random, 1, 4) : 0;
        } else
            run(s);
        break;
    case mode::output: {
        // One to three lines a frame: the screen jumps by that many lines.
        const uint32_t n = random_in(s.random, 1, 3);
        for (uint32_t i = 0; i < n && !s.pending.empty(); ++i) {
            write(s.shown, s.pending.front());
            new_line(s.shown);
            s.pending.erase(s.pending.begin());
        }
        // The prompt comes in the same frame as the last line of output.
        if (s.pending.empty()) {
            prompt(s.shown);
            s.now = mode::idle;
            s.wait = random_in(s.random, 8, 40);
        }
        break;
    }
    case mode::pager:
        if (s.pages_left > 0) {
            --s.pages_left;
            // Moves on by the number of text rows show_page fills, so no line is shown twice or
            // left out.
            s.page_top += s.shown.rows - 1;
            show_page(s);
            s.wait = random_in(s.random, 15, 40);
        } else {
            // Brings back the cursor together with the cells.
            s.shown = s.saved;
            prompt(s.shown);
            s.now = mode::idle;
            s.wait = random_in(s.random, 6, 30);
        }
        break;
    }
}

session start(const terminal_shape& shape)
{
    session s;
    // 640 x 400 gives 80 columns and 23 rows; the 23 rows take 391 px, and render splits the 9
    // left over.
    s.shown.columns = shape.width / terminal_face.cell_width;
    s.shown.rows = shape.height / terminal_line_height;
    clear(s.shown);
    s.random.state = shape.seed;
    prompt(s.shown);
    s.wait = 4;
    return s;
}

// The glyphs are passed in so that terminal_file can load them once for all frames. In idle mode
// the cursor is on for 16 frames and off for 16, and it shows in any case on the frame where the
// wait has run out.
test_frame render(const session& s, const glyph_set& glyphs, const terminal_shape& shape)
{
    test_frame f = blank_frame(shape.width, shape.height, background);
    const screen& sc = s.shown;
    const uint32_t top = (shape.height - sc.rows * terminal_line_height) / 2;
    const uint32_t cw = terminal_face.cell_width;
    // The cursor blinks while nothing happens and stays on while typing.
    const bool cursor = s.now != mode::pager && (s.now != mode::idle || s.wait == 0 || s.frame / 16 % 2 == 0);
    for (uint32_t r = 0; r < sc.rows; ++r)
        for (uint32_t c = 0; c < sc.columns; ++c) {
            const cell& x = sc.cells[size_t(r) * sc.columns + c];
            const int64_t px = int64_t(c * cw), py = int64_t(top + r * terminal_line_height);
            // The cursor's cell is drawn inverted, a block of plain ink with the letter in the
            // background colour, even when it is blank. Other blanks are skipped, since the frame
            // already has the background colour.
            if (cursor && r == sc.row && c == sc.column) {
                fill_rect(f, px, py, cw, terminal_line_height, inks[plain]);
                draw_text(f, glyphs, px, py, std::string(1, x.ch), background);
            } else if (x.ch != ' ')
                draw_text(f, glyphs, px, py, std::string(1, x.ch), inks[x.ink]);
        }
    return f;
}

}  // namespace

// Replays k steps from the start, so the cost grows with k; terminal_file carries one session
// through all its frames instead.
test_frame terminal_frame(const terminal_shape& shape, uint32_t k)
{
    session s = start(shape);
    for (uint32_t i = 0; i < k; ++i)
        step(s);
    return render(s, glyphs_of(terminal_face), shape);
}

bytes terminal_file(const terminal_shape& shape)
{
    const glyph_set glyphs = glyphs_of(terminal_face);
    bytes file = cat({signature(), chunk("MHDR", mhdr_data(shape.width, shape.height, 30))});
    session s = start(shape);
    for (uint32_t k = 0; k < shape.frames; ++k) {
        // No step before frame 0, so frame k has had k steps, just as in terminal_frame.
        if (k > 0)
            step(s);
        const bytes group = png_group(render(s, glyphs, shape));
        file.insert(file.end(), group.begin(), group.end());
    }
    const bytes mend = chunk("MEND", {});
    file.insert(file.end(), mend.begin(), mend.end());
    return file;
}

}  // namespace mngtest
