#include "programs/lptrender/layout.h"

#include <algorithm>

namespace lpt {

namespace {

// The print head's state between bytes.
struct Head {
    int column_units = 0; // from the left margin
    int line = 0;
    bool condensed = false;    // until 12h
    bool double_width = false; // until the line ends
};

int character_width(const Head& head) {
    const int pitch = head.condensed ? condensed_pitch : normal_pitch;
    return head.double_width ? 2 * pitch : pitch;
}

// CR LF as the printer does it: double width belongs to one line only.
void end_line(Head& head) {
    head.column_units = 0;
    head.line += 1;
    head.double_width = false;
}

void print_byte(Head& head, uint8_t byte, Layout& layout) {
    // A full line buffer is printed and the paper fed, as if CR LF had come.
    if (head.column_units + character_width(head) > carriage_width) {
        end_line(head);
    }
    PlacedGlyph glyph;
    glyph.byte = byte;
    glyph.line = head.line;
    glyph.x = head.column_units * points_per_unit;
    glyph.y = head.line * line_pitch * points_per_unit;
    glyph.width = character_width(head) * points_per_unit;
    glyph.condensed = head.condensed;
    glyph.double_width = head.double_width;
    layout.glyphs.push_back(glyph);
    head.column_units += character_width(head);
    layout.lines = std::max(layout.lines, head.line + 1);
    layout.width = std::max(layout.width, head.column_units * points_per_unit);
}

} // namespace

bool is_printable(uint8_t byte) {
    return byte >= 0x20 && byte != 0x7F;
}

Layout layout_stream(std::span<const uint8_t> bytes) {
    Layout layout;
    Head head;
    for (const uint8_t byte : bytes) {
        switch (byte) {
        case byte_cr:
            head.column_units = 0;
            break;
        case byte_lf:
            head.line += 1;
            head.double_width = false;
            break;
        case byte_double_width:
            head.double_width = true;
            break;
        case byte_condensed_on:
            head.condensed = true;
            break;
        case byte_condensed_off:
            head.condensed = false;
            break;
        default:
            if (is_printable(byte)) {
                print_byte(head, byte, layout);
            }
            break;
        }
    }
    return layout;
}

} // namespace lpt
