#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/screen.h"

// Text output at a cursor that the label maker keeps itself, so that every
// target shows the same screens: a character written in the last column
// wraps to the next row, and going past the bottom row scrolls the screen.
// A line break right after such a wrap ends the line the wrap already ended,
// so a line exactly as wide as the screen takes one row.
class Teletype {
public:
    explicit Teletype(Screen& screen) : screen_(screen) {}

    // Clears the whole screen and puts the cursor at the top-left corner.
    void clear();
    // Writes one character at the cursor and moves the cursor on.
    void put_char(uint8_t ch);
    // Writes every character of text at the cursor.
    void write(std::string_view text);
    // Writes a whole number in decimal.
    void write_number(uint16_t number);
    // Moves the cursor to the start of the next row, scrolling at the bottom.
    void line_break();
    // Writes text followed by a line break.
    void write_line(std::string_view text);
    // Writes every one of lines with write_line.
    void write_lines(std::span<const std::string_view> lines);
    // Puts the cursor at (row, col) on the screen and remembers it there.
    void move_to(uint8_t row, uint8_t col);
    // Writes message at the start of a new line, ending with a line break.
    void write_message_line(std::string_view message);

    // The cursor's place and the screen it writes to.
    [[nodiscard]] uint8_t row() const { return row_; }
    [[nodiscard]] uint8_t col() const { return col_; }
    [[nodiscard]] Screen& screen() { return screen_; }

private:
    void next_row();

    Screen& screen_;
    uint8_t row_ = 0;
    uint8_t col_ = 0;
    bool wrapped_ = false; // the last character filled its row
};
