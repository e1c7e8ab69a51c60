#include "platform/host/terminal_screen.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <span>
#include <string>
#include <unistd.h>

#include <sys/ioctl.h>

// Real functions, not macros: this class has members named clear and beep.
#define NCURSES_NOMACROS 1
#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

#include "keys/cp437.h"
#include "platform/host/terminfo_keys.h"

namespace {

// A lone Esc is told from the start of a key sequence by this pause.
constexpr int escape_delay_ms = 25;
constexpr uint8_t blank = 0x20;

bool has_string_capability(const char* name) {
    const char* value = tigetstr(name);
    return value != nullptr && value != reinterpret_cast<char*>(-1) && value[0] != '\0';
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

Terminal::Terminal(std::function<void()> on_wait, std::function<void()> closed)
    : on_wait_(std::move(on_wait)), closed_(std::move(closed)) {
    for (auto& row : cells_) {
        row.fill(blank);
    }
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
    // Keys come as the terminal's bytes, for the key decoder.
    keypad(stdscr, FALSE);
    meta(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    if (has_colors() && start_color() == OK) {
        // Light grey on black, whatever the terminal's own colours are.
        colour_pair_ = 1;
        init_pair(colour_pair_, COLOR_WHITE, COLOR_BLACK);
        bkgdset(COLOR_PAIR(colour_pair_) | ' ');
    }
    decoder_ = KeyDecoder(described_key_sequences());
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
    read_waiting_bytes();
    while (!input_.empty()) {
        const auto bytes =
            std::span(reinterpret_cast<const uint8_t*>(input_.data()), input_.size());
        DecodedKey key = decoder_.next(bytes, true);
        if (key.kind == KeyKind::incomplete) {
            // A lone Esc, or a sequence cut short: what comes within the
            // escape delay belongs to it; after that, it is what it is.
            if (more_input_within(escape_delay_ms)) {
                read_waiting_bytes();
                continue;
            }
            key = decoder_.next(bytes, false);
        }
        input_.erase(0, key.length);
        // A key the PC keyboard does not have yields no keystroke.
        if (key.kind == KeyKind::key) {
            return key.code;
        }
    }
    return std::nullopt;
}

void Terminal::read_waiting_bytes() {
    nodelay(stdscr, TRUE);
    for (;;) {
        const int ch = getch();
        if (ch == ERR) {
            return;
        }
        if (ch == KEY_RESIZE) {
            draw_all();
            show();
        } else if (ch >= 0 && ch <= 0xFF) {
            input_.push_back(static_cast<char>(ch));
        }
    }
}

bool Terminal::more_input_within(int milliseconds) {
    pollfd pfd{STDIN_FILENO, POLLIN, 0};
    return poll(&pfd, 1, milliseconds) > 0 && (pfd.revents & POLLIN) != 0;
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
