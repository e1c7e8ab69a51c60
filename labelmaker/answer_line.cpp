#include "labelmaker/answer_line.h"

#include <algorithm>

#include "keys/key_codes.h"

namespace {

// Below this a character is a printer control byte (Ctrl-L ejects the page,
// Ctrl-O and Ctrl-N change the type): typed into a label it would be sent raw,
// so it only beeps.
constexpr uint8_t first_typed_char = 0x20;
// Tab stops are counted from the first character of the answer, so the same
// answer gets the same spaces wherever the prompt stands.
constexpr uint8_t tab_width = 8;

enum class Edit : uint8_t {
    type_char,
    tab,
    backspace,
    del,
    left,
    right,
    end,
    erase_to_end,
    erase_line,
    toggle_insert,
    finish,
    stop,
    refuse,
};

// How a key is recognised: by its character code, or (for keys without a
// character) by its scan code.
enum class By : bool { character, scan };

struct EditKey {
    By by;
    uint8_t code;
    Edit edit;
};

// ORDER: looked up first to last; a key with a character from 20h up not
// listed types it, any other key not listed only beeps.
constexpr EditKey edit_keys[] = {
    {By::character, char_of(key_tab), Edit::tab},
    {By::character, char_of(key_backspace), Edit::backspace},
    {By::scan, scan_of(key_del), Edit::del},
    {By::scan, scan_of(key_left), Edit::left},
    {By::scan, scan_of(key_right), Edit::right},
    {By::scan, scan_of(key_end), Edit::end},
    {By::scan, scan_of(key_ctrl_end), Edit::erase_to_end},
    {By::character, char_of(key_esc), Edit::erase_line},
    {By::scan, scan_of(key_ins), Edit::toggle_insert},
    {By::character, char_of(key_return), Edit::finish},
    {By::character, char_of(key_ctrl_c), Edit::stop},
};
// ORDER: end of the editing keys.

[[nodiscard]] Edit edit_for(uint16_t key) {
    if (key == key_ctrl_break) {
        return Edit::stop;
    }
    auto ch = static_cast<uint8_t>(key & 0xFF);
    auto scan = static_cast<uint8_t>(key >> 8);
    // Grey keys of enhanced keyboards may carry E0h in place of 00h.
    bool no_character = ch == 0x00 || (ch == 0xE0 && scan != 0);
    for (const EditKey& entry : edit_keys) {
        bool character_match = entry.by == By::character && !no_character && entry.code == ch;
        bool scan_match = entry.by == By::scan && no_character && entry.code == scan;
        if (character_match || scan_match) {
            return entry.edit;
        }
    }
    return no_character || ch < first_typed_char ? Edit::refuse : Edit::type_char;
}

// The answer line on the screen: the characters stand one after the other
// from the cell behind the prompt, continuing on the next rows when they
// reach the right edge.
class LineEditor {
public:
    LineEditor(Teletype& tty, AnswerLine& line)
        : tty_(tty), screen_(tty.screen()), columns_(screen_.columns()), line_(line),
          start_(tty.row() * columns_ + tty.col()) {}

    // Applies one edit; false when the line is finished.
    [[nodiscard]] bool apply(Edit edit, uint8_t ch);
    // Puts the cursor at the start of the row below the typed line.
    void leave();

private:
    void type_char(uint8_t ch);
    void insert_spaces(uint8_t count);
    void remove_at(uint8_t index);
    void truncate(uint8_t length);
    void move_cursor(uint8_t index);
    void redraw_from(uint8_t index);
    void put(uint8_t index, uint8_t ch);
    [[nodiscard]] int32_t in_view(uint8_t index);
    void show_cursor();

    Teletype& tty_;
    Screen& screen_;
    int32_t columns_;
    AnswerLine& line_;
    int32_t start_;      // screen position of the first character, row * columns + col
    uint8_t cursor_ = 0; // index into the line
    uint8_t shown_ = 0;  // characters drawn on the screen
    bool insert_ = false;
};

bool LineEditor::apply(Edit edit, uint8_t ch) {
    switch (edit) {
    case Edit::type_char:
        type_char(ch);
        break;
    case Edit::tab:
        insert_spaces(static_cast<uint8_t>(tab_width - cursor_ % tab_width));
        break;
    case Edit::backspace:
        if (cursor_ > 0) {
            remove_at(--cursor_);
        }
        break;
    case Edit::del:
        if (cursor_ < line_.length) {
            remove_at(cursor_);
        }
        break;
    case Edit::left:
        move_cursor(cursor_ > 0 ? static_cast<uint8_t>(cursor_ - 1) : cursor_);
        break;
    case Edit::right:
        move_cursor(cursor_ < line_.length ? static_cast<uint8_t>(cursor_ + 1) : cursor_);
        break;
    case Edit::end:
        move_cursor(line_.length);
        break;
    case Edit::erase_to_end:
        insert_ = false;
        truncate(cursor_);
        break;
    case Edit::erase_line:
        insert_ = false;
        cursor_ = 0;
        truncate(0);
        break;
    case Edit::toggle_insert:
        insert_ = !insert_;
        break;
    case Edit::refuse:
        screen_.beep();
        break;
    case Edit::finish:
    case Edit::stop:
        insert_ = false;
        return false;
    }
    show_cursor();
    return true;
}

void LineEditor::type_char(uint8_t ch) {
    if (line_.length == AnswerLine::capacity) {
        screen_.beep();
        return;
    }
    if (insert_ || cursor_ == line_.length) {
        std::copy_backward(line_.bytes.begin() + cursor_, line_.bytes.begin() + line_.length,
                           line_.bytes.begin() + line_.length + 1);
        ++line_.length;
    }
    line_.bytes[cursor_] = static_cast<char>(ch);
    redraw_from(cursor_++);
}

void LineEditor::insert_spaces(uint8_t count) {
    count = std::min<uint8_t>(count, static_cast<uint8_t>(AnswerLine::capacity - line_.length));
    if (count == 0) {
        screen_.beep();
        return;
    }
    std::copy_backward(line_.bytes.begin() + cursor_, line_.bytes.begin() + line_.length,
                       line_.bytes.begin() + line_.length + count);
    std::fill_n(line_.bytes.begin() + cursor_, count, ' ');
    line_.length = static_cast<uint8_t>(line_.length + count);
    uint8_t from = cursor_;
    cursor_ = static_cast<uint8_t>(cursor_ + count);
    redraw_from(from);
}

void LineEditor::remove_at(uint8_t index) {
    std::copy(line_.bytes.begin() + index + 1, line_.bytes.begin() + line_.length,
              line_.bytes.begin() + index);
    --line_.length;
    redraw_from(index);
}

void LineEditor::truncate(uint8_t length) {
    line_.length = length;
    redraw_from(length);
}

void LineEditor::move_cursor(uint8_t index) {
    insert_ = false;
    cursor_ = index;
}

void LineEditor::redraw_from(uint8_t index) {
    uint8_t drawn_end = std::max(shown_, line_.length);
    for (uint8_t i = index; i < drawn_end; ++i) {
        put(i, i < line_.length ? static_cast<uint8_t>(line_.bytes[i]) : ' ');
    }
    shown_ = line_.length;
}

void LineEditor::put(uint8_t index, uint8_t ch) {
    int32_t position = in_view(index);
    screen_.put_at(static_cast<uint8_t>(position / columns_),
                   static_cast<uint8_t>(position % columns_), ch);
}

int32_t LineEditor::in_view(uint8_t index) {
    // A line that grows past the bottom row scrolls the screen, carrying its
    // start one row up each time.
    while ((start_ + index) / columns_ >= Screen::rows) {
        screen_.scroll_up();
        start_ -= columns_;
    }
    return start_ + index;
}

void LineEditor::show_cursor() {
    int32_t position = in_view(cursor_);
    screen_.set_cursor(static_cast<uint8_t>(position / columns_),
                       static_cast<uint8_t>(position % columns_));
}

void LineEditor::leave() {
    // The last cell in use is the prompt's space when the line is empty.
    int32_t last = start_ + line_.length - 1;
    auto row = static_cast<uint8_t>(last / columns_);
    tty_.move_to(row, 0);
    tty_.line_break();
}

} // namespace

Step edit_answer_line(Teletype& tty, Keyboard& keyboard, AnswerLine& line) {
    line.length = 0;
    LineEditor editor(tty, line);
    for (;;) {
        uint16_t key = keyboard.read_key();
        Edit edit = edit_for(key);
        if (!editor.apply(edit, static_cast<uint8_t>(key & 0xFF))) {
            editor.leave();
            if (edit == Edit::stop) {
                tty.write_line("*Break*");
                return Step::stopped;
            }
            return Step::go_on;
        }
    }
}
