#include "lister/key_names.h"

#include "loader/console_output.h"

namespace {

// Whole key codes with a name of their own, tested before the character
// rule so that Tab is not ^I and Return not ^M.
struct NamedKey {
    uint16_t key;
    const char* name;
};
constexpr NamedKey named_keys[] = {
    {0x0F09, "Tab"},       //
    {0x1C0D, "Return"},    //
    {0x011B, "Esc"},       //
    {0x0E08, "Backspace"}, //
    {0x0E7F, "^Backspace"},
};

// Scan codes of the keypad, where a character is shown with "KP" in front.
constexpr uint8_t keypad_first = 0x47;
constexpr uint8_t keypad_last = 0x53;

// Keys without a character, by scan code from 03h to 84h: a prefix ("Alt ",
// "Shift " or none) and a name. An empty entry shows nothing.
struct ExtendedName {
    const char* prefix;
    const char* name;
};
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
static_assert(sizeof(extended_names) / sizeof(extended_names[0]) == 0x84 - 0x03 + 1,
              "one entry for every scan code from 03h to 84h");

void print_character_name(ConsoleOut& out, uint16_t key) {
    for (const NamedKey& named : named_keys) {
        if (named.key == key) {
            console_put_string(out, named.name);
            return;
        }
    }
    auto character = static_cast<uint8_t>(key & 0xFF);
    const auto scan = static_cast<uint8_t>(key >> 8);
    if (character < 0x20) {
        console_put_char(out, '^');
        character = static_cast<uint8_t>(character + 0x40);
    }
    if (scan >= keypad_first && scan <= keypad_last)
        console_put_string(out, "KP");
    console_put_char(out, character);
}

void print_extended_name(ConsoleOut& out, uint8_t scan) {
    const unsigned index = static_cast<unsigned>(scan) - extended_first;
    if (scan < extended_first || index >= sizeof(extended_names) / sizeof(extended_names[0]))
        return;
    console_put_string(out, extended_names[index].prefix);
    console_put_string(out, extended_names[index].name);
}

} // namespace

void print_key_name(ConsoleOut& out, uint16_t key) {
    console_put_char(out, '<');
    if ((key & 0xFF) != 0)
        print_character_name(out, key);
    else
        print_extended_name(out, static_cast<uint8_t>(key >> 8));
    console_put_char(out, '>');
}
