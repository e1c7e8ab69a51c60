#include "resident/term/macro_typing.h"

#include <string_view>

#include "keys/cp437.h"
#include "platform/host/key_decoder.h"

namespace {

constexpr uint8_t esc = 0x1B;
constexpr uint8_t scan_pair = 0xFF;
constexpr uint8_t return_char = 0x0D;

// Keys with no character typed as one byte or as Esc and one byte.
struct ByteKey {
    uint8_t scan;
    std::string_view bytes;
};

constexpr ByteKey byte_keys[] = {
    {0x00, std::string_view("\0", 1)}, // a NUL character
    {0x03, std::string_view("\0", 1)}, // Ctrl-2, the PC's NUL key
    {0x01, "\033\033"},                // Alt-Esc
    {0x0E, "\033\x7f"},                // Alt-Backspace
    {0x1C, "\033\r"},                  // Alt-Return
};

// The unshifted characters of the keys that Alt combines with, in the
// order a search for Alt's key code should meet them.
constexpr std::string_view alt_characters = "abcdefghijklmnopqrstuvwxyz1234567890-=[];'`\\,./ ";

// Esc and the key's character, for Alt with a character key.
[[nodiscard]] std::string alt_sequence(uint8_t scan) {
    const uint16_t code = static_cast<uint16_t>(scan << 8);
    for (const char ch : alt_characters) {
        if (pc_alt_key_from_char(static_cast<char32_t>(ch)) == code) {
            return std::string{static_cast<char>(esc), ch};
        }
    }
    return {};
}

[[nodiscard]] bool is_cursor_key(uint8_t scan) {
    constexpr uint8_t up = 0x48, down = 0x50, left = 0x4B, right = 0x4D, home = 0x47, end = 0x4F;
    return scan == up || scan == down || scan == left || scan == right || scan == home ||
           scan == end;
}

void type_scan_code(uint8_t scan, bool application, const ScanSequence& scan_sequence,
                    std::string& out) {
    for (const ByteKey& key : byte_keys) {
        if (key.scan == scan) {
            out += key.bytes;
            return;
        }
    }
    if (const std::string alt = alt_sequence(scan); !alt.empty()) {
        out += alt;
        return;
    }
    std::string sequence = scan_sequence(scan);
    if (is_cursor_key(scan)) {
        sequence = in_cursor_key_mode(std::move(sequence), application);
    }
    out += sequence;
}

void type_character(uint8_t ch, std::string& out) {
    constexpr uint8_t del = 0x7F;
    if (ch == return_char) {
        out += '\r';
    } else if (ch < 0x80 || ch == del) {
        // ASCII, and control characters as themselves (not as the PC's
        // glyphs for them).
        out += static_cast<char>(ch);
    } else {
        char utf8[3];
        out.append(utf8, cp437_to_utf8(ch, utf8));
    }
}

} // namespace

std::string in_cursor_key_mode(std::string sequence, bool application) {
    constexpr std::string_view cursor_finals = "ABCDHF";
    if (sequence.size() != 3 || sequence[0] != static_cast<char>(esc) ||
        (sequence[1] != '[' && sequence[1] != 'O') ||
        cursor_finals.find(sequence[2]) == std::string_view::npos) {
        return sequence;
    }
    sequence[1] = application ? 'O' : '[';
    return sequence;
}

void type_macro_text(const TextBuffer& text, bool application_cursor_keys,
                     const ScanSequence& scan_sequence, std::string& out) {
    constexpr std::size_t size = sizeof text.bytes;
    for (std::size_t at = 0; at < size && text.bytes[at] != 0; ++at) {
        const uint8_t byte = text.bytes[at];
        if (byte != scan_pair) {
            type_character(byte, out);
            continue;
        }
        if (at + 1 >= size) {
            return; // a lone FFh at the very end
        }
        ++at;
        type_scan_code(text.bytes[at], application_cursor_keys, scan_sequence, out);
    }
}
