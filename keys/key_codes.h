#pragma once
#include <cstdint>

// Key codes as the BIOS keyboard service reports them: scan code in the high
// byte, character code in the low byte; a key that types no character has
// character code 00h. The macro file parser, the listing, the answer line
// and the macro player all speak of keys in these names.

// The key code of the key with scan code `scan` and character `character`.
[[nodiscard]] constexpr uint16_t key_code(uint8_t scan, uint8_t character = 0) {
    return static_cast<uint16_t>(scan << 8 | character);
}
// The scan code (high byte) of `key`.
[[nodiscard]] constexpr uint8_t scan_of(uint16_t key) {
    return static_cast<uint8_t>(key >> 8);
}
// The character code (low byte) of `key`.
[[nodiscard]] constexpr uint8_t char_of(uint16_t key) {
    return static_cast<uint8_t>(key & 0xFF);
}

// Keys that type a control character of their own.
inline constexpr uint16_t key_backspace = 0x0E08;
inline constexpr uint16_t key_ctrl_backspace = 0x0E7F;
inline constexpr uint16_t key_tab = 0x0F09;
inline constexpr uint16_t key_return = 0x1C0D;
inline constexpr uint16_t key_ctrl_return = 0x1C0A;
inline constexpr uint16_t key_esc = 0x011B;
inline constexpr uint16_t key_ctrl_c = 0x2E03;
// Ctrl-Break as the keyboard service hands it over.
inline constexpr uint16_t key_ctrl_break = 0x0000;

// The cursor and editing keys, which type no character.
inline constexpr uint16_t key_home = 0x4700;
inline constexpr uint16_t key_up = 0x4800;
inline constexpr uint16_t key_pgup = 0x4900;
inline constexpr uint16_t key_left = 0x4B00;
inline constexpr uint16_t key_right = 0x4D00;
inline constexpr uint16_t key_end = 0x4F00;
inline constexpr uint16_t key_down = 0x5000;
inline constexpr uint16_t key_pgdn = 0x5100;
inline constexpr uint16_t key_ins = 0x5200;
inline constexpr uint16_t key_del = 0x5300;
inline constexpr uint16_t key_shift_tab = 0x0F00;
inline constexpr uint16_t key_ctrl_prtsc = 0x7200;
inline constexpr uint16_t key_ctrl_left = 0x7300;
inline constexpr uint16_t key_ctrl_right = 0x7400;
inline constexpr uint16_t key_ctrl_end = 0x7500;
inline constexpr uint16_t key_ctrl_pgdn = 0x7600;
inline constexpr uint16_t key_ctrl_home = 0x7700;
inline constexpr uint16_t key_ctrl_pgup = 0x8400;
inline constexpr uint16_t key_alt_minus = 0x8200;
inline constexpr uint16_t key_alt_equals = 0x8300;
// Ctrl-2, the key that types the character 00h, listed as ^@.
inline constexpr uint16_t key_ctrl_at = 0x0300;

// Scan codes of F1 in each of the four families of function keys; F2 to
// F10 follow on by one, so F10 is the base plus 9.
inline constexpr uint8_t scan_f1 = 0x3B;
inline constexpr uint8_t scan_shift_f1 = 0x54;
inline constexpr uint8_t scan_ctrl_f1 = 0x5E;
inline constexpr uint8_t scan_alt_f1 = 0x68;
inline constexpr uint8_t function_keys = 10;
// The scan code of function key `number` (1 to 10) in the family `f1`.
[[nodiscard]] constexpr uint8_t function_scan(uint8_t f1, uint8_t number) {
    return static_cast<uint8_t>(f1 + number - 1);
}

// Scan codes of Alt-1 to Alt-9, then Alt-0, one after the other.
inline constexpr uint8_t scan_alt_1 = 0x78;
inline constexpr uint8_t scan_alt_0 = 0x81;

// The keypad: its keys lie between these scan codes.
inline constexpr uint8_t scan_keypad_first = 0x47;
inline constexpr uint8_t scan_keypad_last = 0x53;
