/*
 * Writes a key's readable name between angle brackets. A key with a nonzero character is named
 * from the parser's word lists, plain first and then Ctrl. Failing that, it is named by the
 * character itself, with control characters in caret form and keypad scans marked KP. A key
 * without a character is named by scan code from extended_names, and key_can_be_typed accepts the
 * keys this would name with some text. The compile-time checks tie the table to the parser's lists
 * and the four function key families.
 */
#include "lister/key_names.h"

#include "enhancer/console_output.h"
#include "keys/key_codes.h"
#include "keys/key_names.h"

namespace {

// Keys without a character, by scan code from 03h to 84h: a prefix ("Alt ",
// "Shift " or none) and a name. An empty entry shows nothing.
struct ExtendedName {
    const char* prefix;
    const char* name;
};
// No entry exists below 03h. The index is scan - extended_first, so 3Bh (F1) lands at index 38h.
constexpr uint8_t extended_first = 0x03;
constexpr ExtendedName extended_names[] = {
    {"", "^@"},                                                               // 03
    {"", ""},          {"", ""},          {"", ""},         {"", ""},         // 04-07
    {"", ""},          {"", ""},          {"", ""},         {"", ""},         // 08-0B
    {"", ""},          {"", ""},          {"", ""},                           // 0C-0E
    {"Shift ", "Tab"},                                                        // 0F
    {"Alt ", "Q"},     {"Alt ", "W"},     {"Alt ", "E"},    {"Alt ", "R"},    // 10-13
    {"Alt ", "T"},     {"Alt ", "Y"},     {"Alt ", "U"},    {"Alt ", "I"},    // 14-17
    {"Alt ", "O"},     {"Alt ", "P"},                                         // 18-19
    {"", ""},          {"", ""},          {"", ""},         {"", ""},         // 1A-1D
    {"Alt ", "A"},     {"Alt ", "S"},     {"Alt ", "D"},    {"Alt ", "F"},    // 1E-21
    {"Alt ", "G"},     {"Alt ", "H"},     {"Alt ", "J"},    {"Alt ", "K"},    // 22-25
    {"Alt ", "L"},                                                            // 26
    {"", ""},          {"", ""},          {"", ""},         {"", ""},         // 27-2A
    {"", ""},                                                                 // 2B
    {"Alt ", "Z"},     {"Alt ", "X"},     {"Alt ", "C"},    {"Alt ", "V"},    // 2C-2F
    {"Alt ", "B"},     {"Alt ", "N"},     {"Alt ", "M"},                      // 30-32
    {"", ""},          {"", ""},          {"", ""},         {"", ""},         // 33-36
    {"", ""},          {"", ""},          {"", ""},         {"", ""},         // 37-3A
    {"", "F1"},        {"", "F2"},        {"", "F3"},       {"", "F4"},       // 3B-3E
    {"", "F5"},        {"", "F6"},        {"", "F7"},       {"", "F8"},       // 3F-42
    {"", "F9"},        {"", "F10"},                                           // 43-44
    {"", ""},          {"", ""},                                              // 45-46
    {"", "Home"},                                                             // 47
    {"", "Up"},                                                               // 48
    {"", "Pgup"},                                                             // 49
    {"", ""},                                                                 // 4A
    {"", "Left"},                                                             // 4B
    {"", ""},                                                                 // 4C
    {"", "Right"},                                                            // 4D
    {"", ""},                                                                 // 4E
    {"", "End"},                                                              // 4F
    {"", "Down"},                                                             // 50
    {"", "PgDn"},                                                             // 51
    {"", "Ins"},                                                              // 52
    {"", "Del"},                                                              // 53
    {"Shift ", "F1"},  {"Shift ", "F2"},  {"Shift ", "F3"}, {"Shift ", "F4"}, // 54-57
    {"Shift ", "F5"},  {"Shift ", "F6"},  {"Shift ", "F7"}, {"Shift ", "F8"}, // 58-5B
    {"Shift ", "F9"},  {"Shift ", "F10"},                                     // 5C-5D
    {"", "^F1"},       {"", "^F2"},       {"", "^F3"},      {"", "^F4"},      // 5E-61
    {"", "^F5"},       {"", "^F6"},       {"", "^F7"},      {"", "^F8"},      // 62-65
    {"", "^F9"},       {"", "^F10"},                                          // 66-67
    {"Alt ", "F1"},    {"Alt ", "F2"},    {"Alt ", "F3"},   {"Alt ", "F4"},   // 68-6B
    {"Alt ", "F5"},    {"Alt ", "F6"},    {"Alt ", "F7"},   {"Alt ", "F8"},   // 6C-6F
    {"Alt ", "F9"},    {"Alt ", "F10"},                                       // 70-71
    {"", "^PrtSc"},                                                           // 72
    {"", "^Left"},                                                            // 73
    {"", "^Right"},                                                           // 74
    {"", "^End"},                                                             // 75
    {"", "^PgDn"},                                                            // 76
    {"", "^Home"},                                                            // 77
    {"Alt ", "1"},     {"Alt ", "2"},     {"Alt ", "3"},    {"Alt ", "4"},    // 78-7B
    {"Alt ", "5"},     {"Alt ", "6"},     {"Alt ", "7"},    {"Alt ", "8"},    // 7C-7F
    {"Alt ", "9"},                                                            // 80
    {"Alt ", "0"},                                                            // 81
    {"Alt ", "-"},                                                            // 82
    {"Alt ", "="},                                                            // 83
    {"", "^PgUp"},                                                            // 84
};
constexpr unsigned extended_count = sizeof(extended_names) / sizeof(extended_names[0]);
// Holds the table at 130 entries, one per scan from 03h to 84h, so the bound checks below can rely
// on extended_count.
static_assert(extended_count == 0x84 - 0x03 + 1, "one entry for every scan code from 03h to 84h");

// The table above against the names the parser reads (keys/key_names.h)
// and the function key families: a name shown is a name the parser takes
// back for the same key.
constexpr bool same(const char* a, const char* b) {
    // Compares two terminated strings for equality in a constant expression. The loop stops at the
    // first difference or at the end of a, so "F1" against "F10" ends comparing 0 with '0' and
    // fails.
    for (; *a != 0 && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

constexpr const ExtendedName& extended_entry(uint16_t key) {
    // During constant evaluation, a scan outside 03h to 84h reads outside the table, which is not
    // a constant expression. Such a key in the parser's lists therefore fails the build.
    return extended_names[scan_of(key) - extended_first];
}

template <unsigned N> constexpr bool words_agree(const KeyWord (&words)[N], const char* marker) {
    for (const KeyWord& word : words) {
        if (char_of(word.key) != 0) {
            continue; // shown by the character rule below
        }
        // For a key with no character, the entry must have no prefix, and its name must be marker
        // followed by the parser's name, so a Ctrl word appears as "^" plus that name.
        const ExtendedName& entry = extended_entry(word.key);
        const char* shown = entry.name;
        for (const char* m = marker; *m != 0; ++m, ++shown) {
            if (*shown != *m) {
                return false;
            }
        }
        if (entry.prefix[0] != 0 || !same(shown, word.name)) {
            return false;
        }
    }
    return true;
}
static_assert(words_agree(plain_key_words, ""), "plain key names differ from the parser's");
static_assert(words_agree(ctrl_key_words, "^"), "Ctrl key names differ from the parser's");

// Each family entry is compared with these after its prefix and marker are taken off.
constexpr const char* f_names[function_keys] = {"F1", "F2", "F3", "F4", "F5",
                                                "F6", "F7", "F8", "F9", "F10"};

// For each n from 1 to function_keys, the entry reached through function_scan(f1, n) must carry
// prefix, then marker's first character if marker is not empty, then f_names[n - 1].
constexpr bool family_agrees(uint8_t f1, const char* prefix, const char* marker) {
    for (uint8_t n = 1; n <= function_keys; ++n) {
        const ExtendedName& entry = extended_entry(key_code(function_scan(f1, n)));
        const char* shown = entry.name;
        if (marker[0] != 0 && *shown++ != marker[0]) {
            return false;
        }
        if (!same(entry.prefix, prefix) || !same(shown, f_names[n - 1])) {
            return false;
        }
    }
    return true;
}
static_assert(family_agrees(scan_f1, "", ""), "F1 to F10");
static_assert(family_agrees(scan_shift_f1, "Shift ", ""), "Shift F1 to F10");
static_assert(family_agrees(scan_ctrl_f1, "", "^"), "Ctrl F1 to F10");
static_assert(family_agrees(scan_alt_f1, "Alt ", ""), "Alt F1 to F10");
// These spot-check the single entries that no list or family above covers.
static_assert(same(extended_entry(key_code(scan_alt_1)).name, "1") &&
                  same(extended_entry(key_code(scan_alt_0)).name, "0") &&
                  same(extended_entry(key_alt_minus).name, "-") &&
                  same(extended_entry(key_alt_equals).name, "=") &&
                  same(extended_entry(key_shift_tab).prefix, "Shift ") &&
                  same(extended_entry(key_ctrl_at).name, "^@"),
              "Alt digits, Alt - and =, Shift Tab and ^@");

// A key with a character and a name of its own (Tab, not ^I; Return, not
// ^M): prints the name and answers true.
template <unsigned N>
bool print_word(ConsoleOut& out, uint16_t key, const KeyWord (&words)[N], const char* marker) {
    // A linear search on the full key code, so character and scan must both match.
    for (const KeyWord& word : words) {
        if (word.key == key) {
            console_put_string(out, marker);
            console_put_string(out, word.name);
            return true;
        }
    }
    return false;
}

void print_character_name(ConsoleOut& out, uint16_t key) {
    // plain_key_words is searched before ctrl_key_words, so a key found in both prints its plain
    // name.
    if (print_word(out, key, plain_key_words, "") || print_word(out, key, ctrl_key_words, "^")) {
        return;
    }
    auto character = char_of(key);
    const uint8_t scan = scan_of(key);
    // Control characters print as a caret and the character 40h above them: 01h becomes ^A.
    if (character < 0x20) {
        console_put_char(out, '^');
        character = static_cast<uint8_t>(character + 0x40);
    }
    // KP comes after any caret, so a keypad control character prints as ^KP followed by the
    // letter.
    if (scan >= scan_keypad_first && scan <= scan_keypad_last) {
        console_put_string(out, "KP");
    }
    console_put_char(out, character);
}

void print_extended_name(ConsoleOut& out, uint8_t scan) {
    // The subtraction is unsigned. A scan below 03h is caught by the first test, and one above 84h
    // gives an index past extended_count. An empty entry writes nothing, leaving "<>".
    const unsigned index = static_cast<unsigned>(scan) - extended_first;
    if (scan < extended_first || index >= extended_count) {
        return;
    }
    console_put_string(out, extended_names[index].prefix);
    console_put_string(out, extended_names[index].name);
}

} // namespace

void print_key_name(ConsoleOut& out, uint16_t key) {
    console_put_char(out, '<');
    // Any nonzero character takes the character path, even when the scan also has an entry in
    // extended_names.
    if (char_of(key) != 0) {
        print_character_name(out, key);
    } else {
        print_extended_name(out, scan_of(key));
    }
    console_put_char(out, '>');
}

bool key_can_be_typed(uint16_t key) {
    if (char_of(key) != 0) {
        return true;
    }
    const unsigned index = static_cast<unsigned>(scan_of(key)) - extended_first;
    // These are the same bounds as print_extended_name, plus a nonempty name, so a key that would
    // print as "<>" is not typeable.
    return scan_of(key) >= extended_first && index < extended_count &&
           extended_names[index].name[0] != 0;
}
