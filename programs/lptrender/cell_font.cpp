/*
 * Sets up the cairo font that draws the printer cells, measures its shape, copies single
 * characters out as outlines, and writes numbers as text for the SVG and PDF output. measure_font
 * reads the font chosen by select_font, and the FontShape it returns feeds the size and baseline
 * helpers in the header.
 */
#include "programs/lptrender/cell_font.h"

#include "keys/cp437.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace lpt {

std::string utf8_of(uint8_t byte) {
    char text[4] = {};
    cp437_to_utf8(byte, text);
    return text;
}

void select_font(cairo_t* cr) {
    cairo_select_font_face(cr, font_family, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_font_options_t* options = cairo_font_options_create();
    // Glyphs sit on the printer's grid, so the font must not round them to pixels.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
}

FontShape measure_font(cairo_t* cr) {
    // Measured at size 1000 and divided by it, so the shape is per unit of font size: an "M"
    // advance of 602 gives 0.602. The save and restore leave cr's own font size unchanged.
    constexpr double size = 1000;
    cairo_save(cr);
    cairo_set_font_size(cr, size);
    FontShape shape;
    cairo_text_extents_t extents;
    cairo_text_extents(cr, "M", &extents);
    // A zero advance or height keeps FontShape's default for that field instead.
    if (extents.x_advance > 0) {
        shape.advance = extents.x_advance / size;
    }
    // The extents of byte B3h give box_top and box_height.
    cairo_text_extents(cr, utf8_of(0xB3).c_str(), &extents);
    if (extents.height > 0) {
        shape.box_top = extents.y_bearing / size;
        shape.box_height = extents.height / size;
    }
    cairo_restore(cr);
    return shape;
}

cairo_path_t* character_outline(cairo_t* cr, uint8_t byte, double x_scale, double y_scale) {
    // The path is cleared before and after, so no earlier path joins the glyph and the glyph does
    // not stay on cr. The font matrix set here does stay on cr.
    cairo_new_path(cr);
    cairo_matrix_t matrix;
    cairo_matrix_init_scale(&matrix, x_scale, y_scale);
    cairo_set_font_matrix(cr, &matrix);
    cairo_move_to(cr, 0, 0);
    cairo_text_path(cr, utf8_of(byte).c_str());
    cairo_path_t* outline = cairo_copy_path(cr);
    cairo_new_path(cr);
    return outline;
}

void append_fixed(std::string& out, double value, int places) {
    static constexpr long long scales[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
    // places indexes the table directly, so only 0 to 6 are in range. The value is rounded once,
    // half away from zero: -1.25 at one place is -12.5, which rounds to -13 and is written "-1.3".
    // A small negative value that rounds to 0 gets no minus sign.
    const long long scale = scales[places];
    long long scaled = std::llround(value * static_cast<double>(scale));
    if (scaled < 0) {
        out += '-';
        scaled = -scaled;
    }
    char digits[24];
    const auto whole = std::to_chars(digits, digits + sizeof digits, scaled / scale);
    out.append(digits, whole.ptr);
    if (places == 0) {
        return;
    }
    out += '.';
    long long rest = scaled % scale;
    char fraction[6];
    // The digits are filled from the right, so leading zeros of the fraction stay: 2.05 at three
    // places is 2050, the rest is 50, and the fraction is "050".
    for (int i = places - 1; i >= 0; --i) {
        fraction[i] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    }
    out.append(fraction, static_cast<std::size_t>(places));
}

std::string number_text(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", value);
    std::string number = text;
    // Trailing zeros go, then a bare point: "12.500" becomes "12.5" and "3.000" becomes "3".
    number.erase(number.find_last_not_of('0') + 1);
    if (number.back() == '.') {
        number.pop_back();
    }
    return number;
}

} // namespace lpt
