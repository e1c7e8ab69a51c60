#pragma once
// What a 9-pin dot-matrix printer puts on paper for a byte stream: every
// printed character as a cell on the paper, before any drawing.
#include <cstdint>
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
};

struct Layout {
    std::vector<PlacedGlyph> glyphs; // in the order the bytes came
    int lines = 0;                   // paper lines up to the last one printed on
    double width = 0;                // right edge of the widest line, points
};

// Runs the byte stream through the printer model; any byte stream is accepted.
[[nodiscard]] Layout layout_stream(std::span<const uint8_t> bytes);

// Is this byte printed (rather than obeyed or ignored)?
[[nodiscard]] bool is_printable(uint8_t byte);

} // namespace lpt
