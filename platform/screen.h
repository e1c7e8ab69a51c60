#pragma once
#include <cstdint>

// The PC text screen: 25 rows by columns() columns, every cell one byte of
// the PC character set in attribute 07h. Rows and columns count from 0.
// Teletype behaviour (line breaks, wrapping, scrolling) is built above this
// layer so that every target shows the same screens.
class Screen {
public:
    static constexpr uint8_t rows = 25;

    // Text mode of the current width (a graphics mode becomes the text mode
    // of the same width).
    virtual void set_text_mode() = 0;
    // The number of columns of the current text mode.
    [[nodiscard]] virtual uint8_t columns() = 0;
    // Every cell to a blank in attribute 07h; cursor to row 0, column 0.
    virtual void clear() = 0;
    // Writes one character at (row, col); the cursor does not move.
    virtual void put_at(uint8_t row, uint8_t col, uint8_t ch) = 0;
    // Shows the cursor at (row, col).
    virtual void set_cursor(uint8_t row, uint8_t col) = 0;
    // Whole screen one row up; the bottom row becomes blank.
    virtual void scroll_up() = 0;
    // Sounds the speaker; the screen is left as it is.
    virtual void beep() = 0;

protected:
    ~Screen() = default;
};
