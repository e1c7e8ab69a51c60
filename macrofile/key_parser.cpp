#include "macrofile/key_parser.h"

#include <cstddef>

#include "keys/char_scan.h"
#include "keys/key_codes.h"
#include "keys/key_names.h"

// The grammar of a key reference, after "<" and up to its ">". The name is
// upper-cased first (a one-character name keeps its case); blanks are 09h
// to 0Dh, 20h, and the same with bit 7 set.
//   reference -> {blank} (char | name) ">"

namespace {

// A key picked by one character: after KP, or after a backslash.
struct CharacterKey {
    uint8_t character;
    uint16_t key;
};
// The character after KP.
// clang-format off
constexpr CharacterKey keypad_keys[] = {
    {'0', 0x5230}, {'1', 0x4F31}, {'2', 0x5032}, {'3', 0x5133}, {'4', 0x4B34},
    {'5', 0x4C35}, {'6', 0x4D36}, {'7', 0x4737}, {'8', 0x4838}, {'9', 0x4939},
    {'+', 0x4E2B}, {'-', 0x4A2D}, {'.', 0x532E},
};

// Escapes: the character after a backslash, matched as written.
constexpr CharacterKey escape_keys[] = {
    {'n',  key_return},
    {'r',  key_return},
    {'t',  key_tab},
    {'b',  key_backspace},
    {'f',  0x260C},
    {'\\', 0x2B5C},
};
// clang-format on

// Records the failed check `source_line`; answers false, so that a parser
// can return it straight away.
[[nodiscard]] bool fail(KeyName& name, uint16_t source_line) {
    name.failed_check = source_line;
    return false;
}

[[nodiscard]] bool is_blank(uint8_t c) {
    const auto low = static_cast<uint8_t>(c & 0x7F);
    return (low >= 0x09 && low <= 0x0D) || c == 0x20 || c == 0xA0;
}

// The first non-blank position at or after `p`.
[[nodiscard]] const uint8_t* skip_blanks(const uint8_t* p) {
    while (is_blank(*p)) {
        ++p;
    }
    return p;
}

[[nodiscard]] uint8_t upper(uint8_t c) {
    return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c;
}

// The length of `word` when the upper-cased text at `p` begins with it, in
// any case; else 0.
[[nodiscard]] uint16_t starts_with(const uint8_t* p, const char* word) {
    uint16_t n = 0;
    for (; word[n] != 0; ++n) {
        if (p[n] != upper(static_cast<uint8_t>(word[n]))) {
            return 0;
        }
    }
    return n;
}

[[nodiscard]] uint8_t take(KeyName& name) {
    return *name.b++;
}

// number -> "10" | char
// Answers true for "10"; else takes one character c, which the caller
// turns into a scan code.
[[nodiscard]] bool take_function_number(KeyName& name, uint8_t& c) {
    if (name.b[0] == '1' && name.b[1] == '0') {
        name.b += 2;
        return true;
    }
    c = take(name);
    return false;
}

// modified_f -> "F" number, its "F" taken; "0" is F10 too.
// The key code of F1 to F9 (a digit, counted on from `f1`), or of F10.
[[nodiscard]] uint16_t modified_function_key(KeyName& name, uint8_t f1) {
    uint8_t c = 0;
    const bool ten = take_function_number(name, c);
    const uint8_t f10 = function_scan(f1, function_keys);
    return key_code(ten || c == '0' ? f10 : static_cast<uint8_t>(c - '1' + f1));
}

// The first of `words` at `b`, consumed; false when none matches.
template <std::size_t N>
[[nodiscard]] bool match_name(KeyName& name, const KeyWord (&words)[N], uint16_t& key) {
    for (const KeyWord& word : words) {
        const uint16_t length = starts_with(name.b, word.name);
        if (length != 0) {
            name.b += length;
            key = word.key;
            return true;
        }
    }
    return false;
}

// escape -> "\" char, the backslash taken; a letter of its own or itself.
[[nodiscard]] bool parse_escape(MacroStream& file, uint16_t& key) {
    const int16_t c = file.next_char();
    if (c == MacroStream::end) {
        return false;
    }
    key = static_cast<uint16_t>(c);
    for (const CharacterKey& escape : escape_keys) {
        if (escape.character == c) {
            key = escape.key;
        }
    }
    return true;
}

// raw_name -> {char} ">", at most 79 characters before the ">".
// Fills the name buffer up to the ">", which it stores with a zero byte.
[[nodiscard]] bool read_name(MacroStream& file, KeyName& name) {
    constexpr uint16_t most_taken = KeyName::capacity - 1;
    for (uint16_t taken = 0;;) {
        const int16_t c = file.next_char();
        if (c == MacroStream::end) {
            return false;
        }
        if (c == '>') {
            name.buffer[taken] = '>';
            name.buffer[taken + 1] = 0;
            return true;
        }
        name.buffer[taken++] = static_cast<uint8_t>(c);
        if (taken == most_taken) {
            // No key name was completed: the report shows nothing from it.
            name.buffer[most_taken] = 0;
            name.b = name.buffer + most_taken;
            return fail(name, error_name_too_long);
        }
    }
}

void upper_case_name(KeyName& name) {
    for (uint8_t* p = name.buffer; *p != '>'; ++p) {
        *p = upper(*p);
    }
}

[[nodiscard]] uint16_t char_key(uint8_t c) {
    return key_code(char_scan(c), c);
}

// ctrl -> "^" (char | modified_f | ctrl_word), its "^" taken
[[nodiscard]] bool parse_ctrl(KeyName& name, uint16_t& key) {
    if (name.b[1] == '>') {
        const uint8_t c = take(name);
        // Below 40h the difference runs into the scan code, as it always has.
        key = static_cast<uint16_t>(static_cast<uint16_t>(c - 0x40) | char_scan(c) << 8);
        return true;
    }
    if (name.b[0] == 'F') {
        ++name.b;
        key = modified_function_key(name, scan_ctrl_f1);
        return true;
    }
    if (match_name(name, ctrl_key_words, key)) {
        return true;
    }
    return fail(name, error_ctrl_name);
}

// The key code of Alt with the one character `c`; false when it has none.
[[nodiscard]] bool alt_character_key(uint8_t c, uint16_t& key) {
    if (c >= '1' && c <= '9') {
        key = key_code(static_cast<uint8_t>(scan_alt_1 + (c - '1')));
    } else if (c == '0') {
        key = key_code(scan_alt_0);
    } else if (c >= 'A' && c <= 'Z') {
        key = key_code(char_scan(c));
    } else if (c == '-') {
        key = key_alt_minus;
    } else if (c == '=') {
        key = key_alt_equals;
    } else {
        return false;
    }
    return true;
}

// alt -> "A" "LT" {blank} (char | modified_f), its "A" taken
[[nodiscard]] bool parse_alt(KeyName& name, uint16_t& key) {
    const uint16_t lt = starts_with(name.b, "LT");
    if (lt == 0) {
        return fail(name, error_not_alt);
    }
    name.b = skip_blanks(name.b + lt);
    if (name.b[1] == '>') {
        if (!alt_character_key(take(name), key)) {
            return fail(name, error_alt_character);
        }
        return true;
    }
    if (take(name) != 'F') {
        return fail(name, error_alt_function);
    }
    key = modified_function_key(name, scan_alt_f1);
    return true;
}

// shift -> "S" "HIFT" {blank} ("TAB" | modified_f), its "S" taken
[[nodiscard]] bool parse_shift(KeyName& name, uint16_t& key) {
    const uint16_t hift = starts_with(name.b, "HIFT");
    if (hift == 0) {
        return fail(name, error_not_shift);
    }
    name.b = skip_blanks(name.b + hift);
    const uint16_t tab = starts_with(name.b, "TAB");
    if (tab != 0) {
        name.b += tab;
        key = key_shift_tab;
        return true;
    }
    if (name.b[0] != 'F') {
        return fail(name, error_shift_name);
    }
    ++name.b;
    key = modified_function_key(name, scan_shift_f1);
    return true;
}

// function -> "F" number, its "F" taken; F1 to F9 counted on from F1, so
// that "F0" is the key before F1.
[[nodiscard]] bool parse_function(KeyName& name, uint16_t& key) {
    uint8_t c = 0;
    const bool ten = take_function_number(name, c);
    key = key_code(ten ? function_scan(scan_f1, function_keys)
                       : static_cast<uint8_t>(c - '1' + scan_f1));
    return true;
}

// keypad -> "K" "P" ("0" | ... | "9" | "+" | "-" | "."), its "K" taken
[[nodiscard]] bool parse_keypad(KeyName& name, uint16_t& key) {
    if (take(name) != 'P') {
        return fail(name, error_not_keypad);
    }
    for (const CharacterKey& keypad : keypad_keys) {
        if (keypad.character == name.b[0]) {
            ++name.b;
            key = keypad.key;
            return true;
        }
    }
    return fail(name, error_keypad_key);
}

// name -> ctrl | shift | alt | function | keypad | plain_word
// The key name at `b`, upper-cased, up to where its analysis stops.
[[nodiscard]] bool parse_name(KeyName& name, uint16_t& key) {
    switch (name.b[0]) {
    case '^':
        ++name.b;
        return parse_ctrl(name, key);
    case 'S':
        ++name.b;
        return parse_shift(name, key);
    case 'A':
        ++name.b;
        return parse_alt(name, key);
    case 'F':
        ++name.b;
        return parse_function(name, key);
    case 'K':
        ++name.b;
        return parse_keypad(name, key);
    default:
        if (match_name(name, plain_key_words, key)) {
            return true;
        }
        return fail(name, error_unknown_name);
    }
}

// reference -> {blank} (char | name) ">", its "<" taken
[[nodiscard]] bool parse_reference(MacroStream& file, KeyName& name, uint16_t& key) {
    if (!read_name(file, name)) {
        return false;
    }
    name.b = skip_blanks(name.buffer);
    if (name.b[0] != '>' && name.b[1] == '>') {
        key = char_key(take(name));
        return true;
    }
    upper_case_name(name);
    name.b = skip_blanks(name.buffer);
    if (!parse_name(name, key)) {
        return false;
    }
    if (name.b[0] != '>') {
        return fail(name, error_unknown_name);
    }
    return true;
}

} // namespace

// key -> reference | escape
KeyResult KeyParser::parse_key(MacroStream& in, uint8_t introducer, uint16_t& key) {
    name_.failed_check = 0;
    const bool parsed =
        introducer == '\\' ? parse_escape(in, key) : parse_reference(in, name_, key);
    if (parsed) {
        return KeyResult::key;
    }
    return name_.failed_check != 0 ? KeyResult::syntax_error : KeyResult::end_of_input;
}
