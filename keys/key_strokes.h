#pragma once
#include <cstdint>

// The key a desktop presses for a PC key code or a macro text byte: a
// keysym (the X11 numbering, which xkbcommon shares, so a Wayland player
// reads it too) and the modifiers the PC code implies. A character's
// keysym says only which character: the player finds the key and shift
// level that type it in the current layout.

inline constexpr uint8_t stroke_shift = 1;
inline constexpr uint8_t stroke_ctrl = 2;
inline constexpr uint8_t stroke_alt = 4;

struct KeyStroke {
    uint32_t keysym;   // 0: no desktop key gives this code
    uint8_t modifiers; // stroke_shift | stroke_ctrl | stroke_alt
};

// Keysyms of the keys without a character that the table names.
inline constexpr uint32_t keysym_backspace = 0xFF08;
inline constexpr uint32_t keysym_tab = 0xFF09;
inline constexpr uint32_t keysym_return = 0xFF0D;
inline constexpr uint32_t keysym_escape = 0xFF1B;
inline constexpr uint32_t keysym_f1 = 0xFFBE;

// The keysym of a Unicode character: Latin-1 as itself, the rest in the
// Unicode block of keysyms.
[[nodiscard]] constexpr uint32_t unicode_keysym(char32_t code_point) {
    return (code_point >= 0x20 && code_point <= 0x7E) || (code_point >= 0xA0 && code_point <= 0xFF)
               ? static_cast<uint32_t>(code_point)
               : 0x01000000U | static_cast<uint32_t>(code_point);
}

// The stroke for the PC key code `key` (a trigger, or FFh and a scan code
// in a macro text as key_code(scan)). A keypad character (4C35h, the
// keypad's 5) is the keypad's keysym (KP_5), never the main key's.
[[nodiscard]] KeyStroke key_stroke(uint16_t key);

// The stroke for one byte of a macro text, not FFh: a character of code
// page 437 as its Unicode keysym; 0Dh Return, 09h Tab, 08h BackSpace, 1Bh
// Escape; 0Ah Ctrl+J (a terminal reads it as the line feed it is); 7Fh
// Ctrl+BackSpace, the PC key that types it; any other control character
// Ctrl and its letter (01h Ctrl+A, 1Ch Ctrl+backslash).
[[nodiscard]] KeyStroke text_byte_stroke(uint8_t byte);

// Walks the zero-terminated macro text `text` (at most 256 bytes read; a
// pair FFh s is one extended key, FFh 00h included) and writes its
// strokes into `out` (room for 255); returns how many. A pair no desktop
// key gives is left out.
[[nodiscard]] uint16_t macro_strokes(const uint8_t* text, KeyStroke* out);
