#include <gtest/gtest.h>

#include <string_view>

#define NCURSES_NOMACROS 1
#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

#include "platform/host/terminal_screen.h"

namespace {

struct CharKey {
    char32_t ch;
    uint16_t pc;
};

const CharKey char_keys[] = {
    {U'a', 0x1E61},
    {U'A', 0x1E41},
    {U'z', 0x2C7A},
    {U'1', 0x0231},
    {U'!', 0x0221},
    {U'0', 0x0B30},
    {U')', 0x0B29},
    {U' ', 0x3920},
    {U',', 0x332C},
    {U'"', 0x2822},
    {U'/', 0x352F},
    {U'?', 0x353F},
    {U'~', 0x297E},
    {U'\\', 0x2B5C},
    {U'|', 0x2B7C},
    {U'\r', 0x1C0D},
    {U'\t', 0x0F09},
    {0x1B, 0x011B},
    {0x03, 0x2E03},
    {0x08, 0x0E08},
    {0x7F, 0x0E08},
    {0x01, 0x1E01},
    {0x1A, 0x2C1A},
    {0x00, 0x0300},
    // Characters beyond ASCII come as the PC byte with scan code 0.
    {U'\u00E9', 0x0082},
    {U'\u2500', 0x00C4},
    {U'\u00A0', 0x00FF},
    {U'\u263A', 0x0001},
};

TEST(KeyDecode, CharactersBecomeUsLayoutKeyCodes) {
    for (const CharKey& k : char_keys) {
        EXPECT_EQ(pc_key_from_char(k.ch), k.pc) << "U+" << std::hex << uint32_t(k.ch);
    }
}

TEST(KeyDecode, LettersAndDigitsCarryTheScanCodeOfTheirKeyRow) {
    // The rows of a US keyboard and the scan code of each row's first key.
    const struct {
        std::string_view keys;
        uint8_t first_scan;
    } rows[] = {{"1234567890-=", 0x02},
                {"qwertyuiop[]", 0x10},
                {"asdfghjkl;'`", 0x1E},
                {"zxcvbnm,./", 0x2C}};
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.keys.size(); ++i) {
            const char ch = row.keys[i];
            const uint16_t expected = uint16_t((row.first_scan + i) << 8 | uint8_t(ch));
            EXPECT_EQ(pc_key_from_char(char32_t(ch)), expected) << ch;
            if (ch >= 'a' && ch <= 'z') {
                EXPECT_EQ(pc_key_from_char(char32_t(ch - 0x20)), expected - 0x20) << ch;
                // Ctrl-H, I, J and M are the bytes of Backspace, Tab and Return.
                if (std::string_view("hijm").find(ch) == std::string_view::npos) {
                    EXPECT_EQ(pc_key_from_char(char32_t(ch - 0x60)), expected - 0x60)
                        << "Ctrl " << ch;
                }
            }
        }
    }
}

TEST(KeyDecode, CharactersOutsideThePcSetYieldNoKey) {
    EXPECT_FALSE(pc_key_from_char(U'\u20AC').has_value());
    EXPECT_FALSE(pc_key_from_char(U'\U0001F600').has_value());
}

TEST(KeyDecode, AltWithACharacterKeyHasNoCharacter) {
    const struct {
        char32_t ch;
        uint16_t pc;
    } cases[] = {
        {U'x', 0x2D00}, {U'X', 0x2D00}, {U'a', 0x1E00}, {U'1', 0x7800}, {U'0', 0x8100},
        {U'-', 0x8200}, {U'=', 0x8300}, {U'[', 0x1A00}, {U' ', 0x3900}, {U'~', 0x2900},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pc_alt_key_from_char(c.ch), c.pc) << char(c.ch);
    }
    // Esc twice, control characters and characters beyond ASCII stay keys
    // of their own.
    for (char32_t ch : {char32_t{0x1B}, char32_t{0x0D}, char32_t{0x7F}, U'\u00E9'}) {
        EXPECT_FALSE(pc_alt_key_from_char(ch).has_value()) << "U+" << std::hex << uint32_t(ch);
    }
}

struct CursesKeyCase {
    int curses;
    uint16_t pc;
};

const CursesKeyCase curses_cases[] = {
    {KEY_F(1), 0x3B00},
    {KEY_F(2), 0x3C00},
    {KEY_F(5), 0x3F00},
    {KEY_F(9), 0x4300},
    {KEY_F(10), 0x4400},
    {KEY_F(11), 0x8500},
    {KEY_F(12), 0x8600},
    {KEY_F(13), 0x5400},
    {KEY_F(25), 0x5E00},
    {KEY_UP, 0x4800},
    {KEY_DOWN, 0x5000},
    {KEY_LEFT, 0x4B00},
    {KEY_RIGHT, 0x4D00},
    {KEY_HOME, 0x4700},
    {KEY_END, 0x4F00},
    {KEY_IC, 0x5200},
    {KEY_DC, 0x5300},
    {KEY_PPAGE, 0x4900},
    {KEY_NPAGE, 0x5100},
    {KEY_BACKSPACE, 0x0E08},
    {KEY_ENTER, 0x1C0D},
    {KEY_BTAB, 0x0F00},
    {KEY_BREAK, 0x0000},
    {ctrl_end_key, 0x7500},
    {ctrl_home_key, 0x7700},
    {ctrl_left_key, 0x7300},
    {ctrl_right_key, 0x7400},
    {ctrl_page_up_key, 0x8400},
    {ctrl_page_down_key, 0x7600},
};

TEST(KeyDecode, CursesKeysBecomeBiosKeyCodes) {
    for (const CursesKeyCase& k : curses_cases) {
        EXPECT_EQ(pc_key_from_curses(k.curses), k.pc) << "curses key " << k.curses;
    }
}

TEST(KeyDecode, KeysThePcLacksYieldNoKeystroke) {
    for (int key : {KEY_MOUSE, KEY_RESIZE, KEY_F(40), KEY_SRESET}) {
        EXPECT_FALSE(pc_key_from_curses(key).has_value()) << "curses key " << key;
    }
}

} // namespace
