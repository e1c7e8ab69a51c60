#include "macrofile/key_parser.h"

#include <cstddef>

namespace {

// The keys of the US layout, each typing an unshifted and a shifted
// character, with scan codes that run on by one along each row.
struct KeyRow {
    uint8_t first_scan;
    const char* unshifted;
    const char* shifted;
};
// clang-format off
constexpr KeyRow key_rows[] = {
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
    {0x39, " ",            " "},
};
// clang-format on

constexpr uint8_t printable_first = 0x20;
constexpr uint8_t printable_last = 0x7E;

struct CharScanTable {
    uint8_t scan[printable_last - printable_first + 1] = {};
};

constexpr CharScanTable build_char_scan() {
    CharScanTable table;
    for (const KeyRow& row : key_rows) {
        for (int i = 0; row.unshifted[i] != 0; ++i) {
            const auto scan = static_cast<uint8_t>(row.first_scan + i);
            table.scan[row.unshifted[i] - printable_first] = scan;
            table.scan[row.shifted[i] - printable_first] = scan;
        }
    }
    return table;
}
constexpr CharScanTable char_scan_table = build_char_scan();

// Key names that need no prefix, tried in this order.
struct NamedKey {
    const char* name;
    uint16_t key;
};
// clang-format off
constexpr NamedKey main_names[] = {
    {"TAB",       0x0F09},
    {"RETURN",    0x1C0D},
    {"ESC",       0x011B},
    {"BACKSPACE", 0x0E08},
    {"HOME",      0x4700},
    {"UP",        0x4800},
    {"PGUP",      0x4900},
    {"LEFT",      0x4B00},
    {"RIGHT",     0x4D00},
    {"END",       0x4F00},
    {"DOWN",      0x5000},
    {"PGDN",      0x5100},
    {"INS",       0x5200},
    {"DEL",       0x5300},
};

// Names after "^", tried in this order.
constexpr NamedKey ctrl_names[] = {
    {"PRTSC",     0x7200},
    {"LEFT",      0x7300},
    {"RIGHT",     0x7400},
    {"END",       0x7500},
    {"PGDN",      0x7600},
    {"HOME",      0x7700},
    {"PGUP",      0x8400},
    {"BACKSPACE", 0x0E7F},
};

// A key picked by one character: after KP, or after a backslash.
struct CharacterKey {
    uint8_t character;
    uint16_t key;
};
// The character after KP.
constexpr CharacterKey keypad_keys[] = {
    {'0', 0x5230}, {'1', 0x4F31}, {'2', 0x5032}, {'3', 0x5133}, {'4', 0x4B34},
    {'5', 0x4C35}, {'6', 0x4D36}, {'7', 0x4737}, {'8', 0x4838}, {'9', 0x4939},
    {'+', 0x4E2B}, {'-', 0x4A2D}, {'.', 0x532E},
};

// Escapes: the character after a backslash, matched as written.
constexpr CharacterKey escape_keys[] = {
    {'n',  0x1C0D},
    {'r',  0x1C0D},
    {'t',  0x0F09},
    {'b',  0x0E08},
    {'f',  0x260C},
    {'\\', 0x2B5C},
};
// clang-format on

// Scan codes of the Alt digits: ALT 1 is 78h, ALT 0 comes after ALT 9.
constexpr uint8_t alt_digit_base = 0x77;
constexpr uint8_t alt_zero = 0x81;
constexpr uint16_t alt_minus = 0x8200;
constexpr uint16_t alt_equals = 0x8300;
constexpr uint16_t shift_tab = 0x0F00;

// Ends the program with the definition error of `source_line`; answers
// false, so that a parser can return it straight away.
[[nodiscard]] bool fail(MacroStream& in, uint16_t source_line) {
    in.definition_error(source_line);
    return false;
}

[[nodiscard]] bool is_blank(uint8_t c) {
    const auto low = static_cast<uint8_t>(c & 0x7F);
    return (low >= 0x09 && low <= 0x0D) || c == 0x20 || c == 0xA0;
}

// The first non-blank position at or after `p`.
[[nodiscard]] const uint8_t* skip_blanks(const uint8_t* p) {
    while (is_blank(*p))
        ++p;
    return p;
}

// The length of `word` when the text at `p` begins with it, else 0.
[[nodiscard]] uint16_t starts_with(const uint8_t* p, const char* word) {
    uint16_t n = 0;
    for (; word[n] != 0; ++n) {
        if (p[n] != static_cast<uint8_t>(word[n]))
            return 0;
    }
    return n;
}

[[nodiscard]] uint8_t take(MacroStream& in) {
    return *in.b++;
}

// After "F": "10", or one character c that the caller turns into a scan
// code. Answers true for "10".
[[nodiscard]] bool take_function_number(MacroStream& in, uint8_t& c) {
    if (in.b[0] == '1' && in.b[1] == '0') {
        in.b += 2;
        return true;
    }
    c = take(in);
    return false;
}

// After "F" with a modifier: the key code of F1 to F9 (its digit plus
// `digit_offset`), or of F10, written "10" or "0", which is `f10_scan`.
[[nodiscard]] uint16_t modified_function_key(MacroStream& in, uint8_t f10_scan,
                                             uint8_t digit_offset) {
    uint8_t c = 0;
    const bool ten = take_function_number(in, c);
    const auto scan = static_cast<uint8_t>(ten || c == '0' ? f10_scan : c + digit_offset);
    return static_cast<uint16_t>(scan << 8);
}

// The first of `names` at `b`, consumed; false when none matches.
template <std::size_t N>
[[nodiscard]] bool match_name(MacroStream& in, const NamedKey (&names)[N], uint16_t& key) {
    for (const NamedKey& named : names) {
        const uint16_t length = starts_with(in.b, named.name);
        if (length != 0) {
            in.b += length;
            key = named.key;
            return true;
        }
    }
    return false;
}

[[nodiscard]] bool parse_escape(MacroStream& in, uint16_t& key) {
    const int16_t c = in.next_char();
    if (c == MacroStream::ended)
        return false;
    key = static_cast<uint16_t>(c);
    for (const CharacterKey& escape : escape_keys) {
        if (escape.character == c)
            key = escape.key;
    }
    return true;
}

// Fills name_buffer up to the ">", which it stores with a zero byte.
[[nodiscard]] bool read_name(MacroStream& in) {
    constexpr uint16_t most_taken = MacroStream::name_capacity - 1;
    for (uint16_t taken = 0;;) {
        const int16_t c = in.next_char();
        if (c == MacroStream::ended)
            return false;
        if (c == '>') {
            in.name_buffer[taken] = '>';
            in.name_buffer[taken + 1] = 0;
            return true;
        }
        in.name_buffer[taken++] = static_cast<uint8_t>(c);
        if (taken == most_taken) {
            // No key name was completed: the report shows nothing from it.
            in.name_buffer[most_taken] = 0;
            in.b = in.name_buffer + most_taken;
            return fail(in, error_name_too_long);
        }
    }
}

void upper_case_name(MacroStream& in) {
    for (uint8_t* p = in.name_buffer; *p != '>'; ++p) {
        if (*p >= 'a' && *p <= 'z')
            *p = static_cast<uint8_t>(*p - 'a' + 'A');
    }
}

[[nodiscard]] uint16_t char_key(uint8_t c) {
    return static_cast<uint16_t>(char_scan(c) << 8 | c);
}

[[nodiscard]] bool parse_ctrl(MacroStream& in, uint16_t& key) {
    if (in.b[1] == '>') {
        const uint8_t c = take(in);
        key = static_cast<uint16_t>(static_cast<uint16_t>(c - 0x40) | char_scan(c) << 8);
        return true;
    }
    if (in.b[0] == 'F') {
        ++in.b;
        key = modified_function_key(in, 0x67, 0x2D);
        return true;
    }
    if (match_name(in, ctrl_names, key))
        return true;
    return fail(in, error_ctrl_name);
}

[[nodiscard]] bool parse_alt(MacroStream& in, uint16_t& key) {
    const uint16_t lt = starts_with(in.b, "LT");
    if (lt == 0)
        return fail(in, error_not_alt);
    in.b = skip_blanks(in.b + lt);
    if (in.b[1] == '>') {
        const uint8_t c = take(in);
        if (c >= '0' && c <= '9')
            key = static_cast<uint16_t>((c == '0' ? alt_zero : alt_digit_base + (c - '0')) << 8);
        else if (c >= 'A' && c <= 'Z')
            key = static_cast<uint16_t>(char_scan(c) << 8);
        else if (c == '-')
            key = alt_minus;
        else if (c == '=')
            key = alt_equals;
        else
            return fail(in, error_alt_character);
        return true;
    }
    if (take(in) != 'F')
        return fail(in, error_alt_function);
    key = modified_function_key(in, 0x71, 0x37);
    return true;
}

[[nodiscard]] bool parse_shift(MacroStream& in, uint16_t& key) {
    const uint16_t hift = starts_with(in.b, "HIFT");
    if (hift == 0)
        return fail(in, error_not_shift);
    in.b = skip_blanks(in.b + hift);
    const uint16_t tab = starts_with(in.b, "TAB");
    if (tab != 0) {
        in.b += tab;
        key = shift_tab;
        return true;
    }
    if (in.b[0] != 'F')
        return fail(in, error_shift_name);
    ++in.b;
    key = modified_function_key(in, 0x5D, 0x23);
    return true;
}

[[nodiscard]] bool parse_function(MacroStream& in, uint16_t& key) {
    uint8_t c = 0;
    const bool ten = take_function_number(in, c);
    key = static_cast<uint16_t>(static_cast<uint8_t>(ten ? 0x44 : c + 0x0A) << 8);
    return true;
}

[[nodiscard]] bool parse_keypad(MacroStream& in, uint16_t& key) {
    if (take(in) != 'P')
        return fail(in, error_not_keypad);
    for (const CharacterKey& keypad : keypad_keys) {
        if (keypad.character == in.b[0]) {
            ++in.b;
            key = keypad.key;
            return true;
        }
    }
    return fail(in, error_keypad_key);
}

// The key name at `b`, upper-cased, up to where its analysis stops.
[[nodiscard]] bool parse_name(MacroStream& in, uint16_t& key) {
    switch (in.b[0]) {
    case '^':
        ++in.b;
        return parse_ctrl(in, key);
    case 'S':
        ++in.b;
        return parse_shift(in, key);
    case 'A':
        ++in.b;
        return parse_alt(in, key);
    case 'F':
        ++in.b;
        return parse_function(in, key);
    case 'K':
        ++in.b;
        return parse_keypad(in, key);
    default:
        if (match_name(in, main_names, key))
            return true;
        return fail(in, error_unknown_name);
    }
}

[[nodiscard]] bool parse_reference(MacroStream& in, uint16_t& key) {
    if (!read_name(in))
        return false;
    in.b = skip_blanks(in.name_buffer);
    if (in.b[0] != '>' && in.b[1] == '>') {
        key = char_key(take(in));
        return true;
    }
    upper_case_name(in);
    in.b = skip_blanks(in.name_buffer);
    if (!parse_name(in, key))
        return false;
    if (in.b[0] != '>')
        return fail(in, error_unknown_name);
    return true;
}

} // namespace

uint8_t char_scan(uint8_t c) {
    if (c < printable_first || c > printable_last)
        return 0;
    return char_scan_table.scan[c - printable_first];
}

bool parse_key(MacroStream& in, uint8_t introducer, uint16_t& key) {
    if (introducer == '\\')
        return parse_escape(in, key);
    return parse_reference(in, key);
}
