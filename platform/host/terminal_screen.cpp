#include "platform/host/terminal_screen.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <string_view>
#include <unistd.h>

#include <sys/ioctl.h>

// Real functions, not macros: this class has members named clear and beep.
#define NCURSES_NOMACROS 1
#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

#include "platform/host/cp437.h"

namespace {

// A lone Esc is told from the start of a key sequence by this pause.
constexpr int escape_delay_ms = 25;
constexpr uint8_t blank = 0x20;
constexpr wint_t escape = 0x1B;

// Key codes of the characters 00h to 7Fh as a US keyboard types them: scan
// code high, character low. Control characters are Ctrl and a letter, except
// those with keys of their own (Backspace, Tab, Return, Esc); DEL is the
// Backspace key of most terminals.
// clang-format off
constexpr std::array<uint16_t, 128> ascii_keys = {
    0x0300, 0x1E01, 0x3002, 0x2E03, 0x2004, 0x1205, 0x2106, 0x2207, // 00h
    0x0E08, 0x0F09, 0x1C0A, 0x250B, 0x260C, 0x1C0D, 0x310E, 0x180F, // 08h
    0x1910, 0x1011, 0x1312, 0x1F13, 0x1414, 0x1615, 0x2F16, 0x1117, // 10h
    0x2D18, 0x1519, 0x2C1A, 0x011B, 0x2B1C, 0x1B1D, 0x071E, 0x0C1F, // 18h
    0x3920, 0x0221, 0x2822, 0x0423, 0x0524, 0x0625, 0x0826, 0x2827, // 20h
    0x0A28, 0x0B29, 0x092A, 0x0D2B, 0x332C, 0x0C2D, 0x342E, 0x352F, // 28h
    0x0B30, 0x0231, 0x0332, 0x0433, 0x0534, 0x0635, 0x0736, 0x0837, // 30h
    0x0938, 0x0A39, 0x273A, 0x273B, 0x333C, 0x0D3D, 0x343E, 0x353F, // 38h
    0x0340, 0x1E41, 0x3042, 0x2E43, 0x2044, 0x1245, 0x2146, 0x2247, // 40h
    0x2348, 0x1749, 0x244A, 0x254B, 0x264C, 0x324D, 0x314E, 0x184F, // 48h
    0x1950, 0x1051, 0x1352, 0x1F53, 0x1454, 0x1655, 0x2F56, 0x1157, // 50h
    0x2D58, 0x1559, 0x2C5A, 0x1A5B, 0x2B5C, 0x1B5D, 0x075E, 0x0C5F, // 58h
    0x2960, 0x1E61, 0x3062, 0x2E63, 0x2064, 0x1265, 0x2166, 0x2267, // 60h
    0x2368, 0x1769, 0x246A, 0x256B, 0x266C, 0x326D, 0x316E, 0x186F, // 68h
    0x1970, 0x1071, 0x1372, 0x1F73, 0x1474, 0x1675, 0x2F76, 0x1177, // 70h
    0x2D78, 0x1579, 0x2C7A, 0x1A7B, 0x2B7C, 0x1B7D, 0x297E, 0x0E08, // 78h
};
// clang-format on

struct CursesKey {
    int curses;
    uint16_t pc;
};

// The keys without a character. Shifted, Ctrl and Alt function keys are the
// numbers past F12 that xterm-like terminals describe.
constexpr CursesKey curses_keys[] = {
    {KEY_F(1), 0x3B00},        {KEY_F(2), 0x3C00},         {KEY_F(3), 0x3D00},
    {KEY_F(4), 0x3E00},        {KEY_F(5), 0x3F00},         {KEY_F(6), 0x4000},
    {KEY_F(7), 0x4100},        {KEY_F(8), 0x4200},         {KEY_F(9), 0x4300},
    {KEY_F(10), 0x4400},       {KEY_F(11), 0x8500},        {KEY_F(12), 0x8600},
    {KEY_F(13), 0x5400},       {KEY_F(14), 0x5500},        {KEY_F(15), 0x5600},
    {KEY_F(16), 0x5700},       {KEY_F(17), 0x5800},        {KEY_F(18), 0x5900},
    {KEY_F(19), 0x5A00},       {KEY_F(20), 0x5B00},        {KEY_F(21), 0x5C00},
    {KEY_F(22), 0x5D00},       {KEY_F(23), 0x8700},        {KEY_F(24), 0x8800},
    {KEY_F(25), 0x5E00},       {KEY_F(26), 0x5F00},        {KEY_F(27), 0x6000},
    {KEY_F(28), 0x6100},       {KEY_F(29), 0x6200},        {KEY_F(30), 0x6300},
    {KEY_F(31), 0x6400},       {KEY_F(32), 0x6500},        {KEY_F(33), 0x6600},
    {KEY_F(34), 0x6700},       {KEY_F(35), 0x8900},        {KEY_F(36), 0x8A00},
    {KEY_F(49), 0x6800},       {KEY_F(50), 0x6900},        {KEY_F(51), 0x6A00},
    {KEY_F(52), 0x6B00},       {KEY_F(53), 0x6C00},        {KEY_F(54), 0x6D00},
    {KEY_F(55), 0x6E00},       {KEY_F(56), 0x6F00},        {KEY_F(57), 0x7000},
    {KEY_F(58), 0x7100},       {KEY_F(59), 0x8B00},        {KEY_F(60), 0x8C00},
    {KEY_UP, 0x4800},          {KEY_DOWN, 0x5000},         {KEY_LEFT, 0x4B00},
    {KEY_RIGHT, 0x4D00},       {KEY_HOME, 0x4700},         {KEY_END, 0x4F00},
    {KEY_PPAGE, 0x4900},       {KEY_NPAGE, 0x5100},        {KEY_IC, 0x5200},
    {KEY_DC, 0x5300},          {KEY_A1, 0x4700},           {KEY_A3, 0x4900},
    {KEY_B2, 0x4C00},          {KEY_C1, 0x4F00},           {KEY_C3, 0x5100},
    {KEY_BACKSPACE, 0x0E08},   {KEY_ENTER, 0x1C0D},        {KEY_BTAB, 0x0F00},
    {KEY_BREAK, 0x0000},       {ctrl_end_key, 0x7500},     {ctrl_home_key, 0x7700},
    {ctrl_left_key, 0x7300},   {ctrl_right_key, 0x7400},   {ctrl_up_key, 0x8D00},
    {ctrl_down_key, 0x9100},   {ctrl_page_up_key, 0x8400}, {ctrl_page_down_key, 0x7600},
    {ctrl_insert_key, 0x9200}, {ctrl_delete_key, 0x9300},
};

struct CtrlCursorSequence {
    const char* capability;
    const char* xterm;
    int key;
};

// Ctrl with a cursor key: the terminal description's name for it, and the
// sequence xterm and tmux send, for descriptions that lack the name.
constexpr CtrlCursorSequence ctrl_cursor_sequences[] = {
    {"kEND5", "\033[1;5F", ctrl_end_key},     {"kHOM5", "\033[1;5H", ctrl_home_key},
    {"kLFT5", "\033[1;5D", ctrl_left_key},    {"kRIT5", "\033[1;5C", ctrl_right_key},
    {"kUP5", "\033[1;5A", ctrl_up_key},       {"kDN5", "\033[1;5B", ctrl_down_key},
    {"kPRV5", "\033[5;5~", ctrl_page_up_key}, {"kNXT5", "\033[6;5~", ctrl_page_down_key},
    {"kIC5", "\033[2;5~", ctrl_insert_key},   {"kDC5", "\033[3;5~", ctrl_delete_key},
};

bool has_string_capability(const char* name) {
    const char* value = tigetstr(name);
    return value != nullptr && value != reinterpret_cast<char*>(-1) && value[0] != '\0';
}

void bind_ctrl_cursor_keys() {
    for (const CtrlCursorSequence& seq : ctrl_cursor_sequences) {
        define_key(seq.xterm, seq.key);
        if (has_string_capability(seq.capability)) {
            define_key(tigetstr(seq.capability), seq.key);
        }
    }
}

void write_all(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

} // namespace

std::optional<uint16_t> pc_key_from_char(char32_t ch) {
    if (ch < ascii_keys.size()) {
        return ascii_keys[ch];
    }
    if (const std::optional<uint8_t> byte = unicode_to_cp437(ch)) {
        return *byte;
    }
    return std::nullopt;
}

std::optional<uint16_t> pc_alt_key_from_char(char32_t ch) {
    // With Alt the top row's digits, minus and equals have scan codes of
    // their own; every other key keeps its scan code.
    constexpr std::string_view top_row = "1234567890-=";
    constexpr uint8_t alt_top_row_scan = 0x78;
    if (ch < 0x20 || ch > 0x7E) {
        return std::nullopt;
    }
    if (const std::size_t at = top_row.find(static_cast<char>(ch)); at != top_row.npos) {
        return static_cast<uint16_t>((alt_top_row_scan + at) << 8);
    }
    return static_cast<uint16_t>(ascii_keys[ch] & 0xFF00);
}

std::optional<uint16_t> pc_key_from_curses(int key_code) {
    for (const CursesKey& key : curses_keys) {
        if (key.curses == key_code) {
            return key.pc;
        }
    }
    return std::nullopt;
}

Terminal::Terminal(std::function<void()> on_wait, std::function<void()> closed)
    : on_wait_(std::move(on_wait)), closed_(std::move(closed)) {
    for (auto& row : cells_) {
        row.fill(blank);
    }
    set_escdelay(escape_delay_ms);
    // Keys come only from a terminal: ncurses would take a file or
    // /dev/null too, and its end would then read as a key that never comes.
    refusal_ = isatty(STDIN_FILENO) ? open_terminal() : Refusal::not_a_terminal;
    if (refusal_ != Refusal::none) {
        return;
    }
    opened_ = true;
    uses_alternate_screen_ = has_string_capability("smcup");
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    if (has_colors() && start_color() == OK) {
        // Light grey on black, whatever the terminal's own colours are.
        colour_pair_ = 1;
        init_pair(colour_pair_, COLOR_WHITE, COLOR_BLACK);
        bkgdset(COLOR_PAIR(colour_pair_) | ' ');
    }
    bind_ctrl_cursor_keys();
    erase();
}

// Hands the terminal to ncurses, unless its type is one ncurses cannot
// draw the screens on: that is named rather than shown as garbage.
Terminal::Refusal Terminal::open_terminal() {
    const char* type = getenv("TERM");
    if (type == nullptr || type[0] == '\0') {
        return Refusal::no_type;
    }
    SCREEN* screen = newterm(nullptr, stdout, stdin);
    if (screen == nullptr) {
        return Refusal::unknown_type;
    }
    if (!has_string_capability("cup")) {
        endwin();
        delscreen(screen);
        return Refusal::cannot_address;
    }
    return Refusal::none;
}

Terminal::~Terminal() {
    restore();
}

void Terminal::restore() {
    if (!opened_) {
        return;
    }
    opened_ = false;
    endwin();
    if (uses_alternate_screen_) {
        reprint_last_screen();
    }
}

void Terminal::reprint_last_screen() {
    int last = cursor_row_;
    for (int row = rows - 1; row > last; --row) {
        const auto& cells = cells_[row];
        if (std::any_of(cells.begin(), cells.end(),
                        [](uint8_t ch) { return ch != blank && ch != 0; })) {
            last = row;
        }
    }
    std::string text;
    for (int row = 0; row <= last; ++row) {
        std::string line;
        for (uint8_t ch : cells_[row]) {
            char utf8[3];
            line.append(utf8, cp437_to_utf8(ch, utf8));
        }
        line.erase(line.find_last_not_of(' ') + 1);
        text += line;
        if (row < last) {
            text += "\r\n";
        }
    }
    // The shell's prompt goes where the program's cursor stood, or below the
    // last line written.
    if (last > cursor_row_ || cursor_col_ > 0) {
        text += "\r\n";
    }
    write_all(text);
}

void Terminal::set_text_mode() {
    // The terminal's width at start picks the mode, as the PC's current mode
    // would: one too narrow for 80 columns gets the 40-column screens.
    columns_ = opened_ && COLS < width ? narrow_width : width;
    clear();
}

uint8_t Terminal::columns() {
    return columns_;
}

void Terminal::clear() {
    for (auto& row : cells_) {
        row.fill(blank);
    }
    cursor_row_ = 0;
    cursor_col_ = 0;
    top_ = 0;
    if (opened_) {
        erase();
    }
}

void Terminal::put_at(uint8_t row, uint8_t col, uint8_t ch) {
    if (row >= rows || col >= width) {
        return;
    }
    cells_[row][col] = ch;
    draw_cell(row, col);
}

void Terminal::set_cursor(uint8_t row, uint8_t col) {
    cursor_row_ = row < rows ? row : rows - 1;
    cursor_col_ = col < width ? col : width - 1;
}

void Terminal::scroll_up() {
    for (int row = 0; row + 1 < rows; ++row) {
        cells_[row] = cells_[row + 1];
    }
    cells_[rows - 1].fill(blank);
    draw_all();
}

void Terminal::beep() {
    if (opened_) {
        ::beep();
    }
}

void Terminal::draw_cell(uint8_t row, uint8_t col) {
    // A terminal narrower than the PC screen shows its left part.
    if (!opened_ || row < top_ || row - top_ >= LINES || col >= COLS) {
        return;
    }
    const wchar_t text[2] = {static_cast<wchar_t>(cp437_to_unicode(cells_[row][col])), L'\0'};
    cchar_t cell;
    setcchar(&cell, text, A_NORMAL, colour_pair_, nullptr);
    mvadd_wch(row - top_, col, &cell);
}

void Terminal::draw_all() {
    if (!opened_) {
        return;
    }
    erase();
    for (uint8_t row = 0; row < rows; ++row) {
        for (uint8_t col = 0; col < width; ++col) {
            draw_cell(row, col);
        }
    }
}

uint8_t Terminal::view_top() const {
    const int shown = std::clamp(LINES, 1, static_cast<int>(rows));
    if (cursor_row_ < top_) {
        return cursor_row_;
    }
    if (cursor_row_ - top_ >= shown) {
        return static_cast<uint8_t>(cursor_row_ - shown + 1);
    }
    // A terminal that has grown may show rows above the view again.
    return static_cast<uint8_t>(std::min<int>(top_, rows - shown));
}

void Terminal::show() {
    if (!opened_) {
        return;
    }
    if (const uint8_t top = view_top(); top != top_) {
        top_ = top;
        draw_all();
    }
    const int col = cursor_col_ < COLS ? cursor_col_ : COLS - 1;
    move(cursor_row_ - top_, col);
    refresh();
}

std::optional<uint16_t> Terminal::take_key() {
    if (!opened_) {
        return std::nullopt;
    }
    nodelay(stdscr, TRUE);
    for (;;) {
        wint_t ch = 0;
        const int kind = get_wch(&ch);
        if (kind == ERR) {
            return std::nullopt;
        }
        if (kind == KEY_CODE_YES && ch == KEY_RESIZE) {
            draw_all();
            show();
            continue;
        }
        if (kind == OK && ch == escape) {
            return escape_or_alt_key();
        }
        const std::optional<uint16_t> key = kind == KEY_CODE_YES
                                                ? pc_key_from_curses(static_cast<int>(ch))
                                                : pc_key_from_char(static_cast<char32_t>(ch));
        if (key) {
            return key;
        }
        // A key the PC keyboard does not have yields no keystroke.
    }
}

uint16_t Terminal::escape_or_alt_key() {
    // ncurses has already waited for the rest of a key sequence after Esc: a
    // character it holds now came with the Esc, as a terminal sends Alt and
    // a key.
    wint_t next = 0;
    const int kind = get_wch(&next);
    if (kind == OK) {
        if (const std::optional<uint16_t> alt = pc_alt_key_from_char(static_cast<char32_t>(next))) {
            return *alt;
        }
        unget_wch(static_cast<wchar_t>(next));
    } else if (kind == KEY_CODE_YES) {
        ungetch(static_cast<int>(next));
    }
    return ascii_keys[escape];
}

void Terminal::wait_for_input() {
    pollfd pfd{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&pfd, 1, -1);
    if (ready < 0 && errno == EINTR) {
        // A signal: acted on by on_wait_; a changed window size then waits in
        // ncurses as a key of its own.
        on_wait_();
        return;
    }
    if (ready < 0 || (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        closed_();
        return;
    }
    // Readable with nothing to read is the end of file of a terminal that
    // has gone away.
    int waiting = 0;
    if (ioctl(STDIN_FILENO, FIONREAD, &waiting) == 0 && waiting == 0) {
        closed_();
    }
}

// A program that polls for a key would spin on a terminal that has none, so
// an empty poll sleeps until input (or a signal) comes before it answers.
bool Terminal::key_ready() {
    show();
    on_wait_();
    if (!pending_key_) {
        pending_key_ = take_key();
    }
    if (!pending_key_) {
        wait_for_input();
        if (!opened_) {
            return true; // read_key tells that no key will come
        }
        pending_key_ = take_key();
    }
    return pending_key_.has_value();
}

uint16_t Terminal::read_key() {
    show();
    on_wait_();
    while (!pending_key_) {
        pending_key_ = take_key();
        if (!pending_key_) {
            wait_for_input();
            if (!opened_) {
                // The terminal has gone and closed_ came back: there will be no key.
                return 0;
            }
        }
    }
    const uint16_t key = *pending_key_;
    pending_key_.reset();
    return key;
}
