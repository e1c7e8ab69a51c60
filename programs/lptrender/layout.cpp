/*
 * Turns a printer byte stream into glyphs placed on paper. One PrintHead keeps the column in
 * units, the line, the condensed and double-width modes, and the marks for where a new copy
 * starts. feed acts on control bytes and hands printable bytes to print, which wraps a line that
 * would overflow the carriage.
 */
#include "programs/lptrender/layout.h"

#include <algorithm>

namespace lpt {

bool is_printable(uint8_t byte) {
    // Bytes from 80h up print too; only those below 20h and 7Fh do not.
    return byte >= 0x20 && byte != 0x7F;
}

int PrintHead::character_width() const {
    const int pitch = condensed_ ? condensed_pitch : normal_pitch;
    return double_width_ ? 2 * pitch : pitch;
}

// The paper moves one line on, as LF or a full line buffer makes it: double
// width belongs to one line only.
void PrintHead::feed_line() {
    line_ += 1;
    double_width_ = false;
    // A title line (double width) sets copy_ends_ when it is fed. The next feed sets copy_ended_,
    // so the first glyph printed after that line carries starts_copy.
    copy_ended_ = copy_ended_ || copy_ends_;
    copy_ends_ = title_line_;
    title_line_ = false;
}

PlacedGlyph PrintHead::print(uint8_t byte) {
    // A full line buffer is printed and the paper fed, as if CR LF had come.
    if (column_units_ + character_width() > carriage_width) {
        column_units_ = 0;
        feed_line();
    }
    PlacedGlyph glyph;
    glyph.byte = byte;
    glyph.line = line_;
    glyph.x = column_units_ * points_per_unit;
    glyph.y = line_ * line_pitch * points_per_unit;
    glyph.width = character_width() * points_per_unit;
    glyph.condensed = condensed_;
    glyph.double_width = double_width_;
    glyph.starts_copy = copy_ended_;
    copy_ended_ = false;
    column_units_ += character_width();
    lines_ = std::max(lines_, line_ + 1);
    width_ = std::max(width_, column_units_ * points_per_unit);
    return glyph;
}

std::optional<PlacedGlyph> PrintHead::feed(uint8_t byte) {
    switch (byte) {
    case byte_cr:
        // CR only returns the column and LF only moves the line on. Condensed lasts until it is
        // switched off, across lines.
        column_units_ = 0;
        break;
    case byte_lf:
        feed_line();
        break;
    case byte_double_width:
        double_width_ = true;
        title_line_ = true;
        break;
    case byte_condensed_on:
        condensed_ = true;
        break;
    case byte_condensed_off:
        condensed_ = false;
        break;
    default:
        if (is_printable(byte)) {
            return print(byte);
        }
        break;
    }
    return std::nullopt;
}

Layout layout_stream(std::span<const uint8_t> bytes) {
    // Empty input gives no glyphs, and lines and width as a fresh head holds them.
    Layout layout;
    PrintHead head;
    for (const uint8_t byte : bytes) {
        if (const std::optional<PlacedGlyph> glyph = head.feed(byte)) {
            layout.glyphs.push_back(*glyph);
        }
    }
    layout.lines = head.lines();
    layout.width = head.width();
    return layout;
}

} // namespace lpt
