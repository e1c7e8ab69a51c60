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

// How a key reference or escape was taken.
enum class KeyResult : uint8_t {
    key,          // the key code is there
    end_of_input, // the file ended, or a read failed, before it was complete
    syntax_error, // a check failed: failed_check() names it
};

// The key name under analysis and the cursor `b` into it. The parser's
// routines share it; the error report shows the rest from `b` on.
struct KeyName {
    // Key name characters between "<" and ">", plus the stored ">" and 0.
    static constexpr uint16_t capacity = 81;

    KeyName() = default;
    KeyName(const KeyName&) = delete;
    KeyName& operator=(const KeyName&) = delete;

    uint8_t buffer[capacity] = {};
    const uint8_t* b = buffer;
    uint16_t failed_check = 0;
};

// Turns key references and escapes into key codes. It keeps the last key
// name it analysed, so that a later error report can show its rest.
class KeyParser {
public:
    // Reads one key reference (introducer "<", the "<" already taken) or one
    // escape (introducer backslash) from `in` into `key`.
    [[nodiscard]] KeyResult parse_key(MacroStream& in, uint8_t introducer, uint16_t& key);
    // The load source line of the check that failed at the last syntax_error.
    [[nodiscard]] uint16_t failed_check() const { return name_.failed_check; }
    // The not yet consumed rest of the key name under analysis, upper-cased,
    // through its closing ">"; what the definition error report shows.
    [[nodiscard]] const char* rest() const { return reinterpret_cast<const char*>(name_.b); }
    // The key name last analysed, upper-cased (a one-character name keeps
    // its case), without its ">": what a diagnostic quotes.
    [[nodiscard]] const uint8_t* name() const { return name_.buffer; }
    [[nodiscard]] uint16_t name_length() const {
        uint16_t n = 0;
        while (name_.buffer[n] != 0 && name_.buffer[n] != '>') {
            ++n;
        }
        return n;
    }

private:
    KeyName name_;
};
