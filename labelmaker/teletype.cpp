/*
 * Drives a cursor of its own over the Screen. put_char writes a character and advances the cursor;
 * when a row fills, it calls next_row and sets wrapped_. The next line_break then uses up that
 * flag instead of adding an empty row, and clear and move_to reset it.
 */
#include "labelmaker/teletype.h"

void Teletype::clear() {
    screen_.clear();
    row_ = 0;
    col_ = 0;
    wrapped_ = false;
}

void Teletype::put_char(uint8_t ch) {
    screen_.put_at(row_, col_, ch);
    // On a screen w columns wide, a character at column w - 1 brings col_ to w and wraps.
    wrapped_ = ++col_ >= screen_.columns();
    if (wrapped_) {
        next_row();
        return;
    }
    screen_.set_cursor(row_, col_);
}

void Teletype::write(std::string_view text) {
    for (char ch : text) {
        put_char(static_cast<uint8_t>(ch));
    }
}

void Teletype::write_number(uint16_t number) {
    // Five places hold 65535, the largest uint16_t; digits are stored lowest first and written
    // back in reverse.
    char digits[5];
    uint8_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + number % 10);
        number = static_cast<uint16_t>(number / 10);
    } while (number != 0);
    while (count > 0) {
        put_char(static_cast<uint8_t>(digits[--count]));
    }
}

void Teletype::line_break() {
    if (wrapped_) {
        wrapped_ = false;
        return;
    }
    next_row();
}

void Teletype::next_row() {
    col_ = 0;
    if (row_ + 1 >= Screen::rows) {
        screen_.scroll_up();
    } else {
        ++row_;
    }
    screen_.set_cursor(row_, col_);
}

void Teletype::write_line(std::string_view text) {
    write(text);
    line_break();
}

void Teletype::write_lines(std::span<const std::string_view> lines) {
    for (std::string_view line : lines) {
        write_line(line);
    }
}

void Teletype::move_to(uint8_t row, uint8_t col) {
    row_ = row;
    col_ = col;
    wrapped_ = false;
    screen_.set_cursor(row_, col_);
}

void Teletype::write_message_line(std::string_view message) {
    if (col_ != 0) {
        line_break();
    }
    write_line(message);
}
