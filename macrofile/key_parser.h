#pragma once
#include <cstdint>

#include "macrofile/macro_stream.h"

// Load source line numbers of the definition error report: each names the
// one check that failed.
enum : uint16_t {
    error_no_equals = 44,      // no "=" after the trigger key
    error_no_quote = 46,       // no double quote after "="
    error_text_too_long = 120, // a macro text over 255 bytes
    error_lone_marker = 121,   // a key with character code FFh in a text
    error_name_too_long = 157, // no ">" within 80 characters after "<"
    error_not_keypad = 182,    // K not followed by P
    error_keypad_key = 198,    // KP and no keypad key
    error_unknown_name = 218,  // not a key name, or more before ">"
    error_not_alt = 228,       // A not followed by LT
    error_alt_character = 246, // ALT and a character that has no Alt key
    error_alt_function = 250,  // ALT and a longer name that is no F key
    error_ctrl_name = 286,     // "^" and a name that is no Ctrl key
    error_not_shift = 294,     // S not followed by HIFT
    error_shift_name = 299,    // SHIFT and neither TAB nor an F key
};

// The scan code of the key that types `c` on the US layout; 0 for a
// character that no key of the table types (outside 20h to 7Eh).
[[nodiscard]] uint8_t char_scan(uint8_t c);

// Reads one key reference (introducer "<", the "<" already taken) or one
// escape (introducer backslash) from `in` into `key`. False when the program
// has ended: a definition error, or the end of the file.
[[nodiscard]] bool parse_key(MacroStream& in, uint8_t introducer, uint16_t& key);
