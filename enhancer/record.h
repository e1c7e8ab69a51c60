#pragma once
#include <cstdint>

#include "platform/resident_port.h"

// The one form in which a macro record crosses the resident interface:
// a trigger key in CX and a zero-terminated text in a 256-byte buffer,
// where a key without a character is the pair FFh, scan code.

inline constexpr uint8_t text_terminator = 0x00;
inline constexpr uint8_t text_pair_mark = 0xFF;
// Bytes a text may hold before its terminator.
inline constexpr uint16_t text_max_length = 255;
// Table space the listing counts for a record besides its text bytes.
inline constexpr uint16_t record_overhead = 5;

// The key code as it is sent in CX: a character code FFh becomes 00h.
[[nodiscard]] constexpr uint16_t trigger_code(uint16_t key) {
    return (key & 0x00FF) == 0x00FF ? static_cast<uint16_t>(key & 0xFF00) : key;
}

enum class AppendResult : uint8_t {
    appended,
    too_long,   // the bytes would not fit before the terminator
    lone_marker // character code FFh: it would read as a pair's first byte
};

// Builds one text in a caller's buffer, never past its 256 bytes.
class TextWriter {
public:
    explicit TextWriter(TextBuffer& buffer) : buffer_(buffer) {}

    // Appends key code `key`: its character code, or FFh and its scan code
    // when the character code is 0. Nothing is written unless it fits.
    [[nodiscard]] AppendResult append_key(uint16_t key) {
        const auto character = static_cast<uint8_t>(key & 0xFF);
        if (character == text_pair_mark) {
            return AppendResult::lone_marker;
        }
        if (character != 0) {
            return append_byte(character);
        }
        if (length_ + 2 > text_max_length) {
            return AppendResult::too_long;
        }
        buffer_.bytes[length_++] = text_pair_mark;
        buffer_.bytes[length_++] = static_cast<uint8_t>(key >> 8);
        return AppendResult::appended;
    }
    // Appends one byte as it is (a line break is 0Dh without a key code).
    [[nodiscard]] AppendResult append_byte(uint8_t byte) {
        if (length_ + 1 > text_max_length) {
            return AppendResult::too_long;
        }
        buffer_.bytes[length_++] = byte;
        return AppendResult::appended;
    }
    // Ends the text with its terminator; there is always room for it.
    void terminate() { buffer_.bytes[length_] = text_terminator; }
    // Bytes before the terminator so far.
    [[nodiscard]] uint16_t length() const { return length_; }

private:
    TextBuffer& buffer_;
    uint16_t length_ = 0;
};

// One element of a text: a key code and the bytes it took (1 or 2).
struct TextElement {
    uint16_t key;
    uint8_t size;
};

// Walks a text from its first byte, never past the end of its buffer, also
// when the resident handed back a text without a terminator.
class TextReader {
public:
    explicit TextReader(const TextBuffer& buffer) : buffer_(buffer) {}

    // The next element into `element`; false at the terminator or at the
    // end of the buffer. An FFh in the buffer's last byte has no scan code
    // within it and reads as key code 0000h of size 1.
    [[nodiscard]] bool next(TextElement& element);

private:
    const TextBuffer& buffer_;
    uint16_t position_ = 0;
};

// Table space of one record as the listing counts it: 5 plus its text bytes.
[[nodiscard]] uint16_t record_space(const TextBuffer& text);
