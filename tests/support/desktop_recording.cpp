/*
 * Builds a made-up screen recording of a desktop with an editor window, as single frames or as a
 * whole MNG file. A seeded script first turns pointer moves, menus, tooltips and a dialog into a
 * list of small states, one per frame; a renderer then paints each state over one still picture.
 * Both halves take their coordinates from the same layout, so what the pointer is tested against
 * is what gets drawn. The same shape and seed give the same frames, and changing the order of
 * random draws changes every later action.
 */
#include "tests/support/desktop_recording.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/frame_paint.h"
#include "tests/support/text_font.h"

namespace mngtest {

namespace {

constexpr rgb title_blue = {58, 96, 170};
constexpr rgb white = {255, 255, 255};
constexpr rgb bar_grey = {240, 240, 242};
constexpr rgb tool_grey = {232, 232, 236};
constexpr rgb border = {170, 170, 176};
constexpr rgb dark = {40, 40, 44};
constexpr rgb dim = {120, 120, 128};
constexpr rgb highlight = {52, 110, 210};
constexpr rgb taskbar = {36, 38, 46};
constexpr rgb tip_yellow = {255, 250, 205};

struct menu_def {
    const char* title;
    std::vector<const char*> items;  // "-" is a separator
};

// The order matters: dialog() opens entry 0 and goes to close_item in it, and the first three
// items of each menu get a shortcut drawn from their first letter.
const std::array<menu_def, 6> menus = {{
    {"File", {"New", "Open...", "Save", "Save As...", "-", "Print...", "-", "Close", "Quit"}},
    {"Edit", {"Undo", "Redo", "-", "Cut", "Copy", "Paste", "Select All", "-", "Find..."}},
    {"View", {"Zoom In", "Zoom Out", "-", "Line Numbers", "Word Wrap", "Status Bar"}},
    {"Insert", {"Date", "Time", "File...", "Symbol..."}},
    {"Tools", {"Spelling", "Word Count", "Sort Lines", "-", "Options..."}},
    {"Help", {"Contents", "Shortcuts", "About"}},
}};
constexpr int32_t close_item = 7;  // File's "Close": asks about the changes

// The index is the tool's place in the toolbar, 30 px apart, and is shared by the icon, the hover
// test and the tooltip's text.
const std::array<const char*, 10> tool_names = {"New", "Open", "Save", "Print", "Cut",
                                                "Copy", "Paste", "Undo", "Find", "Spelling"};

constexpr int32_t item_height = 22;
constexpr int32_t separator_height = 9;
constexpr int32_t menu_width = 190;

// Where everything stands on the screen.
struct layout {
    int32_t width, height;
    int32_t wx, wy, ww, wh;  // the window
    int32_t menu_y, tool_y, content_y, status_y;
    std::array<int32_t, 6> title_x, title_w;
    int32_t dx, dy, dw, dh;  // the dialog
    int32_t check_x, check_y;
    std::array<int32_t, 2> button_x;
    int32_t button_y;
};

// Positions are built top down from the window's corner: 26 px of title bar, 22 of menu bar, 32 of
// toolbar, then the text down to the status bar. A menu title takes 7 px a letter plus 16 of
// padding, so "File" is 4 * 7 + 16 = 44 wide and "Edit" starts at 66 + 44 = 110. With these
// margins the text area is height - 212 px high; wander() needs at least 30 of them, so a height
// of 242 or more, and a width of 260 or more.
layout layout_of(const desktop_shape& shape)
{
    layout l{};
    l.width = int32_t(shape.width);
    l.height = int32_t(shape.height);
    l.wx = 60;
    l.wy = 36;
    l.ww = l.width - 160;
    l.wh = l.height - 110;
    l.menu_y = l.wy + 26;
    l.tool_y = l.menu_y + 22;
    l.content_y = l.tool_y + 32;
    l.status_y = l.wy + l.wh - 22;
    int32_t x = l.wx + 6;
    for (size_t i = 0; i < menus.size(); ++i) {
        l.title_x[i] = x;
        l.title_w[i] = int32_t(std::string(menus[i].title).size()) * 7 + 16;
        x += l.title_w[i];
    }
    l.dw = 380;
    l.dh = 170;
    l.dx = (l.width - l.dw) / 2;
    l.dy = (l.height - l.dh) / 2 - 20;
    l.check_x = l.dx + 20;
    l.check_y = l.dy + 88;
    l.button_x = {l.dx + l.dw - 186, l.dx + l.dw - 96};
    l.button_y = l.dy + l.dh - 40;
    return l;
}

// Sums the heights of the items above, since separators are lower than items. File's "Close" has
// five items and two separators above it: 5 * 22 + 2 * 9 = 128 below the first. `item` may equal
// the item count, which gives the end of the list; menu_height relies on that.
int32_t item_top(const layout& l, int32_t menu, int32_t item)
{
    int32_t y = l.tool_y + 2;
    for (int32_t i = 0; i < item; ++i)
        y += std::string(menus[size_t(menu)].items[size_t(i)]) == "-" ? separator_height : item_height;
    return y;
}

// The end of the list plus 2 px of margin; the top margin is already in item_top. For File that is
// 2 + 7 * 22 + 2 * 9 + 2 = 176.
int32_t menu_height(const layout& l, int32_t menu)
{
    return item_top(l, menu, int32_t(menus[size_t(menu)].items.size())) - l.tool_y + 2;
}

// The left and top edges count as inside, the right and bottom ones do not, so neighbouring menu
// titles and items never both match.
bool inside(int32_t x, int32_t y, int32_t x0, int32_t y0, int32_t w, int32_t h)
{
    return x >= x0 && y >= y0 && x < x0 + w && y < y0 + h;
}

// The script's builder: the state now, what is hovered, and the frames so far.
struct script {
    // A reference: the layout must outlive the script.
    const layout& l;
    uint32_t frames;
    seeded_random random;
    desktop_state now;
    uint32_t hovered_for = 0;
    std::vector<desktop_state> out;
};

// Once this holds, push() drops further frames, so an action may run past the end without checks
// of its own.
bool full(const script& s)
{
    return s.out.size() >= s.frames;
}

// What the pointer's place highlights.
void hover(script& s)
{
    // Works from the pointer's place alone, with what is on top first: a dialog hides menus and
    // tools from the pointer, an open menu hides the tools. Tool and button are found afresh each
    // time, but menu_item is only touched while a menu is open, so whoever closes a menu must
    // clear it too.
    desktop_state& n = s.now;
    const layout& l = s.l;
    const int32_t tool = n.tool;
    n.tool = -1;
    n.button = -1;
    if (n.dialog) {
        for (int32_t b = 0; b < 2; ++b)
            if (inside(n.pointer_x, n.pointer_y, l.button_x[size_t(b)], l.button_y, 80, 26))
                n.button = b;
    } else if (n.menu >= 0) {
        for (int32_t m = 0; m < int32_t(menus.size()); ++m)
            if (inside(n.pointer_x, n.pointer_y, l.title_x[size_t(m)], l.menu_y, l.title_w[size_t(m)], 22) &&
                m != n.menu) {
                n.menu = m;  // an open menu follows the pointer along the bar
                n.menu_item = -1;
            }
        n.menu_item = -1;
        const auto& items = menus[size_t(n.menu)].items;
        for (int32_t i = 0; i < int32_t(items.size()); ++i)
            if (std::string(items[size_t(i)]) != "-" &&
                inside(n.pointer_x, n.pointer_y, l.title_x[size_t(n.menu)], item_top(l, n.menu, i), menu_width,
                       item_height))
                n.menu_item = i;
    } else
        for (int32_t t = 0; t < int32_t(tool_names.size()); ++t)
            if (inside(n.pointer_x, n.pointer_y, l.wx + 8 + t * 30, l.tool_y + 4, 24, 24))
                n.tool = t;
    // Counts frames on the same tool; arriving from elsewhere or from another tool starts again at
    // 0. The tooltip therefore appears on the 16th frame in a row over one tool. This holds only
    // if hover() runs once a frame, which is why push() alone calls it.
    s.hovered_for = n.tool >= 0 && n.tool == tool ? s.hovered_for + 1 : 0;
    n.tooltip = n.tool >= 0 && s.hovered_for >= 15;
}

void push(script& s)
{
    if (full(s))
        return;
    // Highlights must be settled before the state is copied, so that a frame shows what its own
    // pointer position lights up.
    hover(s);
    // The clock turns over at frame 300, a small change far from the pointer.
    s.now.minute = s.out.size() >= 300 ? 1 : 0;
    s.out.push_back(s.now);
}

void hold(script& s, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        push(s);
}

// Moves the pointer to (x, y) at 7 to 14 px a frame, slow at both ends.
void move_to(script& s, int32_t x, int32_t y)
{
    const int32_t x0 = s.now.pointer_x, y0 = s.now.pointer_y;
    // The longer axis sets the frame count, with at least 3 frames even when the pointer is
    // already there. The rate drawn is an average; the middle of the move is faster.
    const int64_t distance = std::max(std::abs(x - x0), std::abs(y - y0));
    const int64_t n = std::max<int64_t>(3, distance / random_in(s.random, 7, 14));
    for (int64_t t = 1; t <= n; ++t) {
        // Eases in whole numbers, 3t²n - 2t³ over n³. For 100 px in 10 frames, t = 1 gives 28 of
        // 1000, so 2 px; t = 5 gives 500, half way; t = 10 gives 1000, so the move ends exactly on
        // the target. The products need 64 bits: 1900 px in 271 frames already reaches about
        // 3.8e10.
        const int64_t e = 3 * t * t * n - 2 * t * t * t;  // out of n^3
        s.now.pointer_x = int32_t(x0 + (x - x0) * e / (n * n * n));
        s.now.pointer_y = int32_t(y0 + (y - y0) * e / (n * n * n));
        push(s);
    }
}

// Needs an open menu, as it indexes by now.menu. The target lies inside the item: 20 to 120 px
// across a menu 190 wide, and 8 px down an item 22 high.
void move_to_item(script& s, int32_t item)
{
    const layout& l = s.l;
    move_to(s, l.title_x[size_t(s.now.menu)] + int32_t(random_in(s.random, 20, 120)),
            item_top(l, s.now.menu, item) + 8);
}

int32_t random_item(script& s, int32_t menu)
{
    const auto& items = menus[size_t(menu)].items;
    // Draws again on a separator. This ends because each menu has real items.
    for (;;) {
        const int32_t i = int32_t(random_in(s.random, 0, uint32_t(items.size() - 1)));
        if (std::string(items[size_t(i)]) != "-")
            return i;
    }
}

// The pointer arrives and rests on the title before the menu is set, so hover() finds it on that
// same title and leaves the choice alone.
void open_menu(script& s, int32_t menu)
{
    const layout& l = s.l;
    move_to(s, l.title_x[size_t(menu)] + l.title_w[size_t(menu)] / 2, l.menu_y + 10);
    hold(s, random_in(s.random, 2, 8));
    s.now.menu = menu;
    push(s);
}

// The dialog, from File's Close: read, tick the box, press a button.
void dialog(script& s)
{
    const layout& l = s.l;
    open_menu(s, 0);
    hold(s, 6);
    move_to_item(s, 2);
    hold(s, 4);
    move_to_item(s, close_item);
    hold(s, 6);
    // The menu goes in the same frame as the dialog comes: render() draws the two independently
    // and would show both.
    s.now.menu = -1;
    s.now.menu_item = -1;
    s.now.dialog = true;
    push(s);
    hold(s, random_in(s.random, 15, 30));
    move_to(s, l.check_x + 6, l.check_y + 6);
    hold(s, 4);
    // Flipped, never reset, so the next dialog opens with the box as this one left it.
    s.now.checked = !s.now.checked;
    push(s);
    hold(s, random_in(s.random, 5, 15));
    const int32_t b = int32_t(random_in(s.random, 0, 1));
    move_to(s, l.button_x[size_t(b)] + 40, l.button_y + 13);
    hold(s, 5);
    // The pointer is already at the button's centre, so hover() keeps that button lit and
    // draw_dialog shows it pressed for these three frames.
    s.now.pressed = true;
    hold(s, 3);
    s.now.pressed = false;
    s.now.dialog = false;
    push(s);
}

void browse_menus(script& s)
{
    open_menu(s, int32_t(random_in(s.random, 0, uint32_t(menus.size() - 1))));
    hold(s, 5);
    // Moving along the bar is enough to change menus: hover() switches to whichever title the
    // pointer is over, including ones passed on the way.
    const uint32_t across = random_in(s.random, 0, 3);
    for (uint32_t i = 0; i < across; ++i) {
        const int32_t m = int32_t(random_in(s.random, 0, uint32_t(menus.size() - 1)));
        move_to(s, s.l.title_x[size_t(m)] + s.l.title_w[size_t(m)] / 2, s.l.menu_y + 10);
        hold(s, random_in(s.random, 4, 12));
    }
    const uint32_t items = random_in(s.random, 1, 4);
    for (uint32_t i = 0; i < items; ++i) {
        // Reads now.menu afresh for each item, since a slanting move out of the bar can cross a
        // neighbouring title and leave another menu open.
        move_to_item(s, random_item(s, s.now.menu));
        hold(s, random_in(s.random, 3, 12));
    }
    s.now.menu = -1;  // the click that closes it
    s.now.menu_item = -1;
    push(s);
}

void tooltips(script& s)
{
    const uint32_t n = random_in(s.random, 1, 3);
    for (uint32_t i = 0; i < n; ++i) {
        const int32_t t = int32_t(random_in(s.random, 0, uint32_t(tool_names.size() - 1)));
        move_to(s, s.l.wx + 8 + t * 30 + 12, s.l.tool_y + 16);
        // At least 18 frames of rest, above the 16 that a tooltip needs.
        hold(s, random_in(s.random, 18, 35));
    }
}

void wander(script& s)
{
    const layout& l = s.l;
    move_to(s, l.wx + int32_t(random_in(s.random, 40, uint32_t(l.ww - 60))),
            l.content_y + int32_t(random_in(s.random, 10, uint32_t(l.status_y - l.content_y - 20))));
    hold(s, random_in(s.random, 8, 40));
}

std::vector<std::string> editor_lines(uint32_t count, uint32_t seed)
{
    static const std::array<const char*, 32> words = {
        "the", "report", "of", "a", "to", "in", "and", "is", "frames", "for", "it", "with", "on", "each",
        "window", "menu", "dialog", "pointer", "shown", "again", "colour", "screen", "part", "new", "draws",
        "moves", "over", "still", "picture", "size", "when", "all"};
    // A generator of its own, so the text does not use up draws of the script's.
    seeded_random r{seed * 104729u + 17};
    std::vector<std::string> lines;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t length = random_in(r, 0, 4) == 0 ? 0 : random_in(r, 20, 70);
        std::string t;
        // Whole words are added until the target is reached, so a line can run over it: from 69
        // characters, a space and a seven-letter word make 77.
        while (t.size() < length) {
            if (!t.empty())
                t += ' ';
            t += words[random_in(r, 0, uint32_t(words.size() - 1))];
        }
        lines.push_back(t);
    }
    return lines;
}

// Everything that does not change: wallpaper, taskbar, the window.
test_frame still_picture(const layout& l, const desktop_shape& shape, const glyph_set& ui, const glyph_set& text)
{
    // Painted back to front, each part covering what lies under it. The clock is left out because
    // render() draws it on each frame.
    test_frame f = blank_frame(shape.width, shape.height, {0, 0, 0});
    // A wallpaper shaded corner to corner, with a faint texture.
    for (int32_t y = 0; y < l.height; ++y)
        for (int32_t x = 0; x < l.width; ++x) {
            // One value of 0 to 2 for each 2 x 2 block, added to all three channels, so the
            // texture changes brightness and not hue.
            const uint32_t grain = point_hash(uint32_t(x / 2), uint32_t(y / 2), shape.seed) % 3;
            put(f, x, y,
                {uint8_t(20 + y * 50 / l.height + grain), uint8_t(70 + x * 60 / l.width + grain),
                 uint8_t(110 + (x + y) * 70 / (l.width + l.height) + grain)});
        }
    fill_rect(f, 0, l.height - 32, l.width, 32, taskbar);
    fill_rect(f, 6, l.height - 27, 64, 22, {60, 64, 78});
    draw_text(f, ui, 16, l.height - 24, "Start", white);
    fill_rect(f, 80, l.height - 27, 160, 22, {70, 76, 96});
    draw_text(f, ui, 88, l.height - 24, "report.txt - Editor", white);
    // The window's soft shadow, then the window.
    for (int32_t i = 1; i <= 4; ++i)
        shade_rect(f, l.wx + 2 + i, l.wy + 2 + i, l.ww, l.wh, 1, 7);
    fill_rect(f, l.wx, l.wy, l.ww, l.wh, white);
    frame_rect(f, l.wx, l.wy, l.ww, l.wh, border);
    fill_rect(f, l.wx, l.wy, l.ww, 26, title_blue);
    draw_text(f, ui, l.wx + 10, l.wy + 6, "report.txt - Editor", white);
    for (int32_t b = 0; b < 3; ++b)
        frame_rect(f, l.wx + l.ww - 26 - b * 24, l.wy + 6, 14, 14, white);
    // Bars inside the window start 1 px in and are 2 px narrower, which keeps the side borders
    // visible; the status bar is 21 high to spare the bottom one.
    fill_rect(f, l.wx + 1, l.menu_y, l.ww - 2, 22, bar_grey);
    for (size_t m = 0; m < menus.size(); ++m)
        draw_text(f, ui, l.title_x[m] + 8, l.menu_y + 4, menus[m].title, dark);
    fill_rect(f, l.wx + 1, l.tool_y, l.ww - 2, 32, tool_grey);
    for (int32_t t = 0; t < int32_t(tool_names.size()); ++t) {
        // Each tool's icon: a small figure in colours of its own.
        const int32_t x = l.wx + 8 + t * 30 + 4, y = l.tool_y + 8;
        // Stays within a byte for all ten tools: the last one gives 231, 83 and 225.
        const rgb a = {uint8_t(60 + t * 19), uint8_t(200 - t * 13), uint8_t(90 + t * 15)};
        const rgb b = mix(a, white, 2, 5);
        fill_rect(f, x, y, 16, 16, b);
        frame_rect(f, x, y, 16, 16, a);
        fill_rect(f, x + 3 + t % 4, y + 3, 6, 6 + t % 5, a);
    }
    fill_rect(f, l.wx + 1, l.content_y - 1, l.ww - 2, 1, border);
    // Only whole text rows are counted, and editor_lines makes one line for each, so lines[i] is
    // in range below.
    const int32_t rows = (l.status_y - l.content_y - 4) / int32_t(document_face.cell_height);
    const std::vector<std::string> lines = editor_lines(uint32_t(rows), shape.seed);
    fill_rect(f, l.wx + 1, l.content_y, 40, l.status_y - l.content_y, {246, 246, 248});
    for (int32_t i = 0; i < rows; ++i) {
        const std::string number = std::to_string(i + 1);
        const int32_t y = l.content_y + 4 + i * int32_t(document_face.cell_height);
        // Right-aligned at 8 px a digit: "7" starts at 26 and "12" at 18, both ending at 34.
        draw_text(f, text, l.wx + 34 - int32_t(number.size()) * 8, y, number, dim);
        draw_text(f, text, l.wx + 50, y, lines[size_t(i)], dark);
    }
    fill_rect(f, l.wx + 1, l.status_y, l.ww - 2, 21, bar_grey);
    draw_text(f, ui, l.wx + 10, l.status_y + 4, "Ln 12, Col 1     Spaces: 4     UTF-8", dark);
    return f;
}

// Drawn over the finished toolbar and text, shadow before panel. An `item` of -1 matches no index
// and lights nothing.
void draw_menu(test_frame& f, const layout& l, const glyph_set& ui, int32_t menu, int32_t item)
{
    const int32_t x = l.title_x[size_t(menu)], y = l.tool_y, h = menu_height(l, menu);
    fill_rect(f, x, l.menu_y, l.title_w[size_t(menu)], 22, highlight);
    draw_text(f, ui, x + 8, l.menu_y + 4, menus[size_t(menu)].title, white);
    for (int32_t i = 1; i <= 4; ++i)
        shade_rect(f, x + i, y + i, menu_width, h, 1, 6);
    fill_rect(f, x, y, menu_width, h, {250, 250, 250});
    frame_rect(f, x, y, menu_width, h, border);
    const auto& items = menus[size_t(menu)].items;
    for (int32_t i = 0; i < int32_t(items.size()); ++i) {
        const int32_t top = item_top(l, menu, i);
        const std::string name = items[size_t(i)];
        if (name == "-") {
            fill_rect(f, x + 6, top + 4, menu_width - 12, 1, border);
            continue;
        }
        const bool lit = i == item;
        if (lit)
            fill_rect(f, x + 2, top, menu_width - 4, item_height, highlight);
        draw_text(f, ui, x + 24, top + 4, name, lit ? white : dark);
        // Separators have already been skipped, so Edit gets only two shortcuts. The text ends 12
        // px short of the right edge: "Ctrl+N" is 42 px wide and starts at 190 - 12 - 42 = 136.
        if (i < 3) {
            const std::string keys = std::string("Ctrl+") + name[0];
            draw_text(f, ui, x + menu_width - 12 - int32_t(keys.size()) * 7, top + 4, keys, lit ? white : dim);
        }
    }
}

void draw_dialog(test_frame& f, const layout& l, const glyph_set& ui, const desktop_state& s)
{
    for (int32_t i = 1; i <= 6; ++i)
        shade_rect(f, l.dx + i, l.dy + i, l.dw, l.dh, 1, 8);
    fill_rect(f, l.dx, l.dy, l.dw, l.dh, bar_grey);
    frame_rect(f, l.dx, l.dy, l.dw, l.dh, border);
    fill_rect(f, l.dx, l.dy, l.dw, 24, title_blue);
    draw_text(f, ui, l.dx + 10, l.dy + 5, "Save changes?", white);
    draw_text(f, ui, l.dx + 20, l.dy + 40, "Save the changes to report.txt", dark);
    draw_text(f, ui, l.dx + 20, l.dy + 56, "before closing it?", dark);
    fill_rect(f, l.check_x, l.check_y, 13, 13, white);
    frame_rect(f, l.check_x, l.check_y, 13, 13, dim);
    if (s.checked) {  // the tick: down two steps, up five
        for (int32_t i = 0; i < 3; ++i)
            fill_rect(f, l.check_x + 2 + i, l.check_y + 5 + i, 2, 2, highlight);
        for (int32_t i = 0; i < 6; ++i)
            fill_rect(f, l.check_x + 5 + i, l.check_y + 7 - i, 2, 2, highlight);
    }
    draw_text(f, ui, l.check_x + 20, l.check_y, "Do not ask again", dark);
    const std::array<const char*, 2> names = {"Save", "Cancel"};
    for (int32_t b = 0; b < 2; ++b) {
        const int32_t x = l.button_x[size_t(b)], y = l.button_y;
        const bool over = s.button == b;
        // Pressed counts only for the button under the pointer; the other one keeps its plain
        // look.
        const bool down = over && s.pressed;
        fill_rect(f, x, y, 80, 26, down ? rgb{196, 206, 226} : over ? rgb{226, 234, 250} : rgb{250, 250, 250});
        frame_rect(f, x, y, 80, 26, over ? highlight : border);
        const int32_t shift = down ? 1 : 0;
        draw_text(f, ui, x + 40 - int32_t(std::string(names[size_t(b)]).size()) * 7 / 2 + shift, y + 6 + shift,
                  names[size_t(b)], dark);
    }
}

// Works on a copy, so one still picture serves every frame and nothing of an earlier frame
// remains. The order is the stacking order, with the pointer last, on top of everything.
test_frame render(const test_frame& still, const layout& l, const glyph_set& ui, const desktop_state& s)
{
    test_frame f = still;
    draw_text(f, ui, l.width - 50, l.height - 24, s.minute == 0 ? "10:42" : "10:43", white);
    if (s.tool >= 0) {
        const int32_t x = l.wx + 8 + s.tool * 30;
        frame_rect(f, x, l.tool_y + 4, 24, 24, highlight);
    }
    if (s.menu >= 0)
        draw_menu(f, l, ui, s.menu, s.menu_item);
    if (s.dialog)
        draw_dialog(f, l, ui, s);
    if (s.tooltip) {
        // The index is valid because hover() sets tooltip only together with a tool of 0 or more.
        const std::string name = tool_names[size_t(s.tool)];
        const int32_t x = s.pointer_x + 4, y = s.pointer_y + 22, w = int32_t(name.size()) * 7 + 12;
        fill_rect(f, x, y, w, 20, tip_yellow);
        frame_rect(f, x, y, w, 20, dark);
        draw_text(f, ui, x + 6, y + 3, name, dark);
    }
    draw_pointer(f, s.pointer_x, s.pointer_y);
    return f;
}

}  // namespace

// Returns exactly shape.frames states. A dialog and a menu visit always come first, so that a
// fairly short recording has them too; the rest is drawn at random.
std::vector<desktop_state> desktop_script(const desktop_shape& shape)
{
    const layout l = layout_of(shape);
    script s{l, shape.frames, {shape.seed}, {}, 0, {}};
    s.now.pointer_x = l.wx + 200;
    s.now.pointer_y = l.content_y + 60;
    hold(s, 12);
    dialog(s);
    browse_menus(s);
    // Ends because every action pushes at least one frame until the script is full.
    while (!full(s)) {
        // Out of ten values, four browse menus, two show tooltips, three wander and one opens the
        // dialog.
        const uint32_t what = random_in(s.random, 0, 9);
        if (what < 4)
            browse_menus(s);
        else if (what < 6)
            tooltips(s);
        else if (what < 9)
            wander(s);
        else
            dialog(s);
    }
    return s.out;
}

// `k` must be below shape.frames. Each call runs the whole script and repaints the still picture,
// so for many frames desktop_file's way of making both once is much cheaper.
test_frame desktop_frame(const desktop_shape& shape, uint32_t k)
{
    const layout l = layout_of(shape);
    const glyph_set ui = glyphs_of(ui_face);
    return render(still_picture(l, shape, ui, glyphs_of(document_face)), l, ui, desktop_script(shape)[k]);
}

bytes desktop_file(const desktop_shape& shape)
{
    const layout l = layout_of(shape);
    const glyph_set ui = glyphs_of(ui_face);
    const test_frame still = still_picture(l, shape, ui, glyphs_of(document_face));
    const std::vector<desktop_state> frames = desktop_script(shape);
    bytes file = cat({signature(), chunk("MHDR", mhdr_data(shape.width, shape.height, 30))});
    for (const desktop_state& s : frames) {
        const bytes group = png_group(render(still, l, ui, s));
        // Appended in place; joining with cat for each frame would copy the growing file again and
        // again.
        file.insert(file.end(), group.begin(), group.end());
    }
    const bytes mend = chunk("MEND", {});
    file.insert(file.end(), mend.begin(), mend.end());
    return file;
}

}  // namespace mngtest
