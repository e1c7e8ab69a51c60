/*
 * Translates between terminfo key capabilities and PC key codes, whose high byte is the scan code
 * and low byte zero. described_key_sequences() reads the current terminal description into the
 * table the key decoder is built from. key_sequence_for_scan() goes the other way and gives the
 * bytes a terminal sends for a scan code. Both read the description through ncurses, so a terminal
 * must be set up first. Without one, the first returns nothing and the second falls back to
 * xterm's sequences.
 */
#include "platform/host/terminfo_keys.h"

#define NCURSES_NOMACROS 1
#include <ncursesw/curses.h>
#include <ncursesw/term.h>

namespace {

// A terminfo key capability, the PC key it is, and xterm's sequence for
// that key (used when the description lacks the capability).
struct DescribedKey {
    const char* capability;
    uint16_t code;
    // nullptr where no fallback is given. Each such entry shares its code with an earlier entry
    // (ka1 with khome, and so on), and that earlier entry always answers first in
    // key_sequence_for_scan.
    const char* xterm;
};

// Where two capabilities give one key, the first is the one typed.
constexpr DescribedKey described_keys[] = {
    {"kf1", 0x3B00, "\033OP"},      {"kf2", 0x3C00, "\033OQ"},      {"kf3", 0x3D00, "\033OR"},
    {"kf4", 0x3E00, "\033OS"},      {"kf5", 0x3F00, "\033[15~"},    {"kf6", 0x4000, "\033[17~"},
    {"kf7", 0x4100, "\033[18~"},    {"kf8", 0x4200, "\033[19~"},    {"kf9", 0x4300, "\033[20~"},
    {"kf10", 0x4400, "\033[21~"},   {"kf11", 0x8500, "\033[23~"},   {"kf12", 0x8600, "\033[24~"},
    {"kf13", 0x5400, "\033[1;2P"},  {"kf14", 0x5500, "\033[1;2Q"},  {"kf15", 0x5600, "\033[1;2R"},
    {"kf16", 0x5700, "\033[1;2S"},  {"kf17", 0x5800, "\033[15;2~"}, {"kf18", 0x5900, "\033[17;2~"},
    {"kf19", 0x5A00, "\033[18;2~"}, {"kf20", 0x5B00, "\033[19;2~"}, {"kf21", 0x5C00, "\033[20;2~"},
    {"kf22", 0x5D00, "\033[21;2~"}, {"kf23", 0x8700, "\033[23;2~"}, {"kf24", 0x8800, "\033[24;2~"},
    {"kf25", 0x5E00, "\033[1;5P"},  {"kf26", 0x5F00, "\033[1;5Q"},  {"kf27", 0x6000, "\033[1;5R"},
    {"kf28", 0x6100, "\033[1;5S"},  {"kf29", 0x6200, "\033[15;5~"}, {"kf30", 0x6300, "\033[17;5~"},
    {"kf31", 0x6400, "\033[18;5~"}, {"kf32", 0x6500, "\033[19;5~"}, {"kf33", 0x6600, "\033[20;5~"},
    {"kf34", 0x6700, "\033[21;5~"}, {"kf35", 0x8900, "\033[23;5~"}, {"kf36", 0x8A00, "\033[24;5~"},
    {"kf49", 0x6800, "\033[1;3P"},  {"kf50", 0x6900, "\033[1;3Q"},  {"kf51", 0x6A00, "\033[1;3R"},
    {"kf52", 0x6B00, "\033[1;3S"},  {"kf53", 0x6C00, "\033[15;3~"}, {"kf54", 0x6D00, "\033[17;3~"},
    {"kf55", 0x6E00, "\033[18;3~"}, {"kf56", 0x6F00, "\033[19;3~"}, {"kf57", 0x7000, "\033[20;3~"},
    {"kf58", 0x7100, "\033[21;3~"}, {"kf59", 0x8B00, "\033[23;3~"}, {"kf60", 0x8C00, "\033[24;3~"},
    {"kcuu1", 0x4800, "\033OA"},    {"kcud1", 0x5000, "\033OB"},    {"kcub1", 0x4B00, "\033OD"},
    {"kcuf1", 0x4D00, "\033OC"},    {"khome", 0x4700, "\033OH"},    {"kend", 0x4F00, "\033OF"},
    {"kpp", 0x4900, "\033[5~"},     {"knp", 0x5100, "\033[6~"},     {"kich1", 0x5200, "\033[2~"},
    {"kdch1", 0x5300, "\033[3~"},   {"kb2", 0x4C00, "\033OE"},      {"kcbt", 0x0F00, "\033[Z"},
    {"ka1", 0x4700, nullptr},       {"ka3", 0x4900, nullptr},       {"kc1", 0x4F00, nullptr},
    {"kc3", 0x5100, nullptr},       {"kUP5", 0x8D00, "\033[1;5A"},  {"kDN5", 0x9100, "\033[1;5B"},
    {"kLFT5", 0x7300, "\033[1;5D"}, {"kRIT5", 0x7400, "\033[1;5C"}, {"kHOM5", 0x7700, "\033[1;5H"},
    {"kEND5", 0x7500, "\033[1;5F"}, {"kPRV5", 0x8400, "\033[5;5~"}, {"kNXT5", 0x7600, "\033[6;5~"},
    {"kIC5", 0x9200, "\033[2;5~"},  {"kDC5", 0x9300, "\033[3;5~"},  {"kUP3", 0x9800, "\033[1;3A"},
    {"kDN3", 0xA000, "\033[1;3B"},  {"kLFT3", 0x9B00, "\033[1;3D"}, {"kRIT3", 0x9D00, "\033[1;3C"},
    {"kHOM3", 0x9700, "\033[1;3H"}, {"kEND3", 0x9F00, "\033[1;3F"}, {"kPRV3", 0x9900, "\033[5;3~"},
    {"kNXT3", 0xA100, "\033[6;3~"}, {"kIC3", 0xA200, "\033[2;3~"},  {"kDC3", 0xA300, "\033[3;3~"},
};

// The description's string for `capability`; empty without a terminal set
// up or without the capability.
std::string described(const char* capability) {
    // tigetstr needs a current terminal, which exists only between newterm and delscreen.
    if (cur_term == nullptr) {
        return {};
    }
    const char* value = tigetstr(const_cast<char*>(capability));
    // -1 means the name is not a string capability; nullptr means the description lacks it.
    if (value == nullptr || value == reinterpret_cast<char*>(-1)) {
        return {};
    }
    return value;
}

} // namespace

std::vector<KeySequence> described_key_sequences() {
    std::vector<KeySequence> sequences;
    for (const DescribedKey& key : described_keys) {
        std::string bytes = described(key.capability);
        // A single byte or a string not led by Esc would turn ordinary typed bytes into this key,
        // so only multi-byte Esc sequences reach the decoder.
        if (bytes.size() > 1 && bytes[0] == '\033') {
            sequences.push_back({std::move(bytes), key.code});
        }
    }
    return sequences;
}

std::string key_sequence_for_scan(uint8_t scan) {
    // Only codes with a zero low byte can match, e.g. scan 0x3B gives 0x3B00, which is kf1.
    const uint16_t code = static_cast<uint16_t>(scan << 8);
    for (const DescribedKey& key : described_keys) {
        if (key.code != code) {
            continue;
        }
        std::string bytes = described(key.capability);
        // The terminal's own string wins; xterm's is used only when the description has none.
        if (!bytes.empty()) {
            return bytes;
        }
        if (key.xterm != nullptr) {
            return key.xterm;
        }
    }
    // Empty for a scan code no entry names, e.g. one of an ordinary character key.
    return {};
}
