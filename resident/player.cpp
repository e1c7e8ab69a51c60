#include "resident/player.h"

#include "enhancer/enhancer.h"
#include "enhancer/record.h"
#include "keys/char_scan.h"
#include "keys/key_codes.h"

namespace {

// The scan code of a text byte whose key is not the character's row in
// the US layout table, or 0.
[[nodiscard]] uint8_t special_scan(uint8_t byte) {
    switch (byte) {
    case char_of(key_return):
        return scan_of(key_return);
    case char_of(key_ctrl_return):
        return scan_of(key_ctrl_return);
    case char_of(key_tab):
        return scan_of(key_tab);
    case char_of(key_backspace):
        return scan_of(key_backspace);
    case char_of(key_ctrl_backspace):
        return scan_of(key_ctrl_backspace);
    case char_of(key_esc):
        return scan_of(key_esc);
    default:
        return 0;
    }
}

constexpr uint8_t grey_key_character = 0xE0;
// The scan code E0h marks the keypad's "/" and Enter.
constexpr uint8_t keypad_scan = 0xE0;
constexpr uint8_t keypad_slash_scan = 0x35;
constexpr uint8_t return_scan = 0x1C;
constexpr uint8_t line_feed = 0x0A;
constexpr uint8_t carriage_return = 0x0D;

} // namespace

uint16_t text_byte_key(uint8_t byte) {
    uint8_t scan = special_scan(byte);
    if (scan == 0 && byte < 0x80) {
        // A control character is typed with Ctrl and the key of the
        // character 40h above it: 01h is Ctrl-A, 1Ch Ctrl-\.
        scan = char_scan(static_cast<uint8_t>(byte < 0x20 ? byte + 0x40 : byte));
    }
    return static_cast<uint16_t>(scan << 8 | byte);
}

uint16_t key_00h_form(uint16_t key) {
    const auto scan = static_cast<uint8_t>(key >> 8);
    const auto character = static_cast<uint8_t>(key);
    if (scan == keypad_scan) {
        const bool enter = character == carriage_return || character == line_feed;
        return static_cast<uint16_t>((enter ? return_scan : keypad_slash_scan) << 8 | character);
    }
    if (character == grey_key_character && scan != 0) {
        return static_cast<uint16_t>(key & 0xFF00);
    }
    return key;
}
