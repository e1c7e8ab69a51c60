#pragma once
// What a 9-pin dot-matrix printer puts on paper for a byte stream: every
// printed character as a cell on the paper, before any drawing.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lpt {

// Print positions are counted in 1/1710 inch, the unit in which both pitches
// are whole numbers: 10 cpi is 171 units a character, 17.1 cpi is 100.
inline constexpr int units_per_inch = 1710;
inline constexpr int normal_pitch = 171;
inline constexpr int condensed_pitch = 100;
// 6 lines per inch.
inline constexpr int line_pitch = units_per_inch / 6;
// A narrow-carriage printer prints 8 inches: 80 normal or 136 condensed characters.
inline constexpr int carriage_width = 8 * units_per_inch;

inline constexpr double points_per_unit = 72.0 / units_per_inch;

// The printer's control bytes; every other byte below 20h, and 7Fh, is ignored.
inline constexpr uint8_t byte_cr = 0x0D;
inline constexpr uint8_t byte_lf = 0x0A;
inline constexpr uint8_t byte_double_width = 0x0E;
inline constexpr uint8_t byte_condensed_on = 0x0F;
inline constexpr uint8_t byte_condensed_off = 0x12;

// One character cell on the paper. x is measured from the left margin, y from
// the top of the first line to the top of this one, both in points.
struct PlacedGlyph {
    uint8_t byte = 0; // in the PC character set, code page 437
    int line = 0;     // paper line, 0 for the first
    double x = 0;
    double y = 0;
    double width = 0;
    bool condensed = false;
    bool double_width = false;
    // The first character after the end of a copy of the label overlay.
    bool starts_copy = false;
};

// The printer fed one byte at a time: nothing of the stream is kept but the
// print head's state, so a stream of any length takes the same memory.
//
// A copy of the label overlay ends with the line below its title line, the
// one line that switches double width on; the next character printed after
// that is marked as starting a new copy.
class PrintHead {
public:
    // Obeys or prints one byte; the character cell when it printed one.
    [[nodiscard]] std::optional<PlacedGlyph> feed(uint8_t byte);
    // Paper lines up to the last one printed on.
    [[nodiscard]] int lines() const { return lines_; }
    // Right edge of the widest line, in points.
    [[nodiscard]] double width() const { return width_; }

private:
    [[nodiscard]] int character_width() const;
    void feed_line();
    [[nodiscard]] PlacedGlyph print(uint8_t byte);

    int column_units_ = 0; // from the left margin
    int line_ = 0;
    bool condensed_ = false;    // until 12h
    bool double_width_ = false; // until the line ends
    bool title_line_ = false;   // 0Eh came on this line
    bool copy_ends_ = false;    // this line is the last of a copy
    bool copy_ended_ = false;   // the next character starts a new copy
    int lines_ = 0;
    double width_ = 0;
};

struct Layout {
    std::vector<PlacedGlyph> glyphs; // in the order the bytes came
    int lines = 0;                   // paper lines up to the last one printed on
    double width = 0;                // right edge of the widest line, points
};

// Runs a whole byte stream through the printer model and keeps every cell;
// any byte stream is accepted.
[[nodiscard]] Layout layout_stream(std::span<const uint8_t> bytes);

// Is this byte printed (rather than obeyed or ignored)?
[[nodiscard]] bool is_printable(uint8_t byte);

} // namespace lpt
