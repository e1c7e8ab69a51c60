/*
 * Walks a macro record's text back out of its buffer element by element, reading each FFh pair as
 * a key code with no character, and sizes a record from those elements. record_space adds the byte
 * size of each element to the fixed overhead of a record.
 */
#include "enhancer/record.h"

bool TextReader::next(TextElement& element) {
    constexpr uint16_t size = sizeof(buffer_.bytes);
    if (position_ >= size) {
        return false;
    }
    const uint8_t byte = buffer_.bytes[position_];
    if (byte == text_terminator) {
        return false;
    }
    if (byte != text_pair_mark) {
        element = {byte, 1};
        position_ += 1;
        return true;
    }
    if (position_ + 1 >= size) {
        element = {0x0000, 1};
        position_ += 1;
        return true;
    }
    // A pair's second byte is the scan code, so FFh 3Bh reads as key 3B00h of size 2.
    element = {static_cast<uint16_t>(buffer_.bytes[position_ + 1] << 8), 2};
    position_ += 2;
    return true;
}

uint16_t record_space(const TextBuffer& text) {
    // Example: the text "ab" followed by FFh 3Bh takes 5 + 1 + 1 + 2 = 9 bytes.
    uint16_t space = record_overhead;
    TextReader reader(text);
    TextElement element{};
    while (reader.next(element)) {
        space = static_cast<uint16_t>(space + element.size);
    }
    return space;
}
