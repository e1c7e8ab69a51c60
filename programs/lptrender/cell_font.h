#pragma once
// The monospace font every renderer draws the cells in, and the numbers the
// hand-written formats (SVG, PDF) write.
#include "programs/lptrender/layout.h"

#include <cairo.h>
#include <cstdint>
#include <string>

namespace lpt {

inline constexpr const char* font_family = "DejaVu Sans Mono";
inline constexpr double line_height = line_pitch * points_per_unit;

// The font's shape, per unit of font size.
struct FontShape {
    double advance = 0.6;    // of every character of the monospace font
    double box_top = -0.8;   // top of the vertical box-drawing line, from the baseline
    double box_height = 1.0; // its full height, which must fill the paper line
};

// The UTF-8 form of a PC character-set byte, as cairo takes text.
[[nodiscard]] std::string utf8_of(uint8_t byte);

// Chooses the font on cr, unhinted: glyphs sit on the printer's grid.
void select_font(cairo_t* cr);

// Measures the font chosen on cr.
[[nodiscard]] FontShape measure_font(cairo_t* cr);

// The font's size, for box-drawing lines that fill the paper line: sized so,
// they join from one line to the next.
[[nodiscard]] inline double em_of(const FontShape& shape) {
    return line_height / shape.box_height;
}

// Where a cell's baseline stands below the top of its line.
[[nodiscard]] inline double baseline_below_top(const FontShape& shape) {
    return -shape.box_top * em_of(shape);
}

// The outline of one character drawn at the origin with cr's font at the
// given scale (font units to path units, x and y apart), copied out of cr.
// cairo_path_destroy frees it.
[[nodiscard]] cairo_path_t* character_outline(cairo_t* cr, uint8_t byte, double x_scale,
                                              double y_scale);

// Appends value with `places` decimals (at most 6), as "%.*f" writes it, to out.
// The hand-written formats hold a few numbers a character: printf's
// conversion of each cost more than everything else they take.
void append_fixed(std::string& out, double value, int places = 3);

// A length to a thousandth of a point, without trailing zeros: a stack of a
// thousand sheets must not lose its last inches to rounding.
[[nodiscard]] std::string number_text(double value);

} // namespace lpt
