/*
 * Checks how terminal input becomes 16-bit PC key codes, with the scan code in the high byte and
 * the character in the low byte. pc_key_from_char and pc_alt_key_from_char map single characters
 * using a US layout. KeyDecoder::next takes a span of pending bytes and a flag saying whether more
 * may still arrive, and returns one key with its kind, code, length and paste flag. decode_all
 * feeds what remains back in after each key, so tests see exactly how a byte stream splits. A
 * decoder keeps state between calls, such as being inside a bracketed paste, and can be built with
 * a terminal's own sequences, which it tries before its built-in ones.
 */
#include <gtest/gtest.h>

#include <string_view>

#include <span>
#include <string>
#include <vector>

#include "platform/host/key_decoder.h"

namespace {

struct CharKey {
    char32_t ch;
    uint16_t pc;
};

// A control character maps to the key that types it, so 08h and 7Fh both give Backspace 0E08h, and
// 00h gives 0300h. Characters beyond ASCII keep scan code 0 with their PC byte, so é gives 82h.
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
            // Scan codes rise by one along a row. In the row that starts at 1Eh, "s" is the second
            // key and gives 1F73h.
            const uint16_t expected = uint16_t((row.first_scan + i) << 8 | uint8_t(ch));
            EXPECT_EQ(pc_key_from_char(char32_t(ch)), expected) << ch;
            if (ch >= 'a' && ch <= 'z') {
                // Upper case and Ctrl change only the low byte, so subtracting 20h or 60h from the
                // whole code gives the expected value: "a" at 1E61h becomes 1E41h and 1E01h.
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

// With Alt the character byte is 0 and case makes no difference. The number row and "-" and "="
// use codes of their own, so "1" gives 7800h.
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

// Decodes all of `bytes` as a terminal delivers them at once.
struct Decoded {
    KeyKind kind;
    uint16_t code;
    std::string bytes;
    bool pasted;
};

// Passing false says no more bytes will come, so a cut-short sequence is settled instead of being
// reported as incomplete.
std::vector<Decoded> decode_all(KeyDecoder& decoder, std::string_view bytes) {
    std::vector<Decoded> keys;
    while (!bytes.empty()) {
        const auto input = std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        const DecodedKey key = decoder.next(input, false);
        // A length of zero would loop for ever, and one past the end would overrun the view. After
        // recording the failure, the loop stops.
        EXPECT_GE(key.length, 1u);
        EXPECT_LE(key.length, bytes.size());
        if (key.length == 0 || key.length > bytes.size()) {
            break;
        }
        // Each key keeps the bytes it consumed, so tests can check where the stream was split.
        keys.push_back({key.kind, key.code, std::string(bytes.substr(0, key.length)), key.pasted});
        bytes.remove_prefix(key.length);
    }
    return keys;
}

struct SequenceCase {
    std::string_view bytes;
    uint16_t code;
};

// One whole key each: the sequences of xterm, VTE, tmux, screen and the
// Linux console, in both cursor-key modes and with xterm's modifiers.
const SequenceCase sequence_cases[] = {
    {"\033[A", 0x4800},    {"\033OA", 0x4800},     {"\033[B", 0x5000},    {"\033OD", 0x4B00},
    {"\033[C", 0x4D00},    {"\033[H", 0x4700},     {"\033OF", 0x4F00},    {"\033[1~", 0x4700},
    {"\033[4~", 0x4F00},   {"\033[2~", 0x5200},    {"\033[3~", 0x5300},   {"\033[5~", 0x4900},
    {"\033[6~", 0x5100},   {"\033[E", 0x4C00},     {"\033OP", 0x3B00},    {"\033OS", 0x3E00},
    {"\033[11~", 0x3B00},  {"\033[15~", 0x3F00},   {"\033[17~", 0x4000},  {"\033[21~", 0x4400},
    {"\033[23~", 0x8500},  {"\033[24~", 0x8600},   {"\033[[A", 0x3B00},   {"\033[[E", 0x3F00},
    {"\033[1;2P", 0x5400}, {"\033[21;2~", 0x5D00}, {"\033[1;5P", 0x5E00}, {"\033[21;5~", 0x6700},
    {"\033[1;3P", 0x6800}, {"\033[24;3~", 0x8C00}, {"\033[1;5A", 0x8D00}, {"\033[1;5B", 0x9100},
    {"\033[1;5D", 0x7300}, {"\033[1;5C", 0x7400},  {"\033[1;5H", 0x7700}, {"\033[1;5F", 0x7500},
    {"\033[5;5~", 0x8400}, {"\033[6;5~", 0x7600},  {"\033[3;5~", 0x9300}, {"\033[1;3A", 0x9800},
    {"\033[1;2A", 0x4800}, {"\033[Z", 0x0F00},     {"\033OM", 0x1C0D},    {"\033O5P", 0x5E00},
    {"\033a", 0x1E00},     {"\033X", 0x2D00},      {"\0331", 0x7800},     {"\033=", 0x8300},
    {"\r", 0x1C0D},        {"\x7f", 0x0E08},       {"\xc3\xa9", 0x0082},  {"\xe2\x94\x80", 0x00C4},
};

// Several forms can give the same key: ESC [ A and ESC O A are both 4800h. An xterm modifier
// parameter picks another code, so 5 for Ctrl turns Up into 8D00h, while Shift (parameter 2) on an
// arrow keeps the plain code.
TEST(KeyDecode, EachSequenceIsOneKey) {
    for (const SequenceCase& c : sequence_cases) {
        // A fresh decoder for each case keeps one case's state out of the next.
        KeyDecoder decoder;
        const auto keys = decode_all(decoder, c.bytes);
        ASSERT_EQ(keys.size(), 1u) << testing::PrintToString(std::string(c.bytes));
        EXPECT_EQ(keys[0].kind, KeyKind::key) << testing::PrintToString(std::string(c.bytes));
        EXPECT_EQ(keys[0].code, c.code) << testing::PrintToString(std::string(c.bytes));
    }
}

// Each of these is consumed as a single no_key, so none of its bytes becomes a key. An invalid
// UTF-8 byte FFh and a character with no PC byte are likewise one no_key each.
TEST(KeyDecode, SequencesWithoutAPcKeyAreTakenWhole) {
    // Ctrl-Shift, unknown numbers, private replies, a mouse report (whose
    // coordinate bytes would otherwise read as keys) and F13 of SS3.
    for (std::string_view bytes :
         {"\033[1;6A", "\033[99~", "\033[?1;2c", "\033[M !!", "\033[<0;5;5M", "\033[1;2;3A",
          "\033OX", "\xe2\x82\xac", "\xff"}) {
        KeyDecoder decoder;
        const auto keys = decode_all(decoder, bytes);
        ASSERT_EQ(keys.size(), 1u) << testing::PrintToString(std::string(bytes));
        EXPECT_EQ(keys[0].kind, KeyKind::no_key) << testing::PrintToString(std::string(bytes));
    }
}

TEST(KeyDecode, EveryKeyCarriesTheExactBytesItCameFrom) {
    // ESC followed by ESC [ 2 4 ~ gives a lone Esc and then the whole sequence. C3h followed by
    // "(" is a broken UTF-8 pair, so C3h becomes a key of its own and "(" is kept for the next
    // key.
    const std::string_view stream =
        "a\033[A\033OB\033x\xc3\xa9\033[1;5C\033[99~\x01\033\033[24~\xc3(b";
    KeyDecoder decoder;
    const auto keys = decode_all(decoder, stream);
    const std::vector<std::string> expected = {
        "a",    "\033[A", "\033OB",   "\033x", "\xc3\xa9", "\033[1;5C", "\033[99~",
        "\x01", "\033",   "\033[24~", "\xc3",  "(",        "b"};
    std::vector<std::string> got;
    for (const Decoded& key : keys) {
        got.push_back(key.bytes);
    }
    EXPECT_EQ(got, expected);
}

// While more input may come, every prefix is incomplete. Once none can come it is settled: ESC [
// alone is Alt-[ 1A00h with length 2, ESC [ 1 ; 5 also yields only those two bytes and leaves the
// rest for later keys, and ESC [ [ is one 3-byte no_key.
TEST(KeyDecode, AnInputCutShortWaitsForMoreUnlessNoneComes) {
    const struct {
        std::string_view bytes;
        uint16_t alone; // the first key when nothing more comes
        std::size_t length;
    } cases[] = {
        {"\033", 0x011B, 1}, {"\033[", 0x1A00, 2}, {"\033[1;5", 0x1A00, 2}, {"\033O", 0x1800, 2},
        {"\033[[", 0, 3},    {"\xc3", 0, 1},       {"\033\xc3", 0x011B, 1},
    };
    for (const auto& c : cases) {
        const auto input =
            std::span(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
        KeyDecoder decoder;
        EXPECT_EQ(decoder.next(input, true).kind, KeyKind::incomplete)
            << testing::PrintToString(std::string(c.bytes));
        const DecodedKey alone = decoder.next(input, false);
        EXPECT_EQ(alone.length, c.length) << testing::PrintToString(std::string(c.bytes));
        EXPECT_EQ(alone.kind, c.alone != 0 ? KeyKind::key : KeyKind::no_key)
            << testing::PrintToString(std::string(c.bytes));
        EXPECT_EQ(alone.code, c.alone) << testing::PrintToString(std::string(c.bytes));
    }
}

// Between ESC [ 2 0 0 ~ and ESC [ 2 0 1 ~, every byte is a character key marked pasted, so an
// arrow sequence becomes Esc, "[" and "A". The two marks are paste_mark keys, and the byte after
// the end is not pasted.
TEST(KeyDecode, BracketedPasteIsCharactersOnlyUntilItsEndMark) {
    KeyDecoder decoder;
    const auto keys = decode_all(decoder, "\033[200~a\033[A\xc3\xa9\033[201~b");
    ASSERT_EQ(keys.size(), 8u);
    EXPECT_EQ(keys[0].kind, KeyKind::paste_mark);
    // Inside, an Esc sequence is the characters it is made of.
    const std::string inside[] = {"a", "\033", "[", "A", "\xc3\xa9"};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(keys[1 + i].bytes, inside[i]);
        EXPECT_TRUE(keys[1 + i].pasted);
        EXPECT_EQ(keys[1 + i].kind, KeyKind::key);
    }
    // The Esc inside the paste still carries its own key code, 011Bh.
    EXPECT_EQ(keys[2].code, 0x011B);
    EXPECT_EQ(keys[6].bytes, "\033[201~");
    EXPECT_EQ(keys[6].kind, KeyKind::paste_mark);
    EXPECT_EQ(keys[7].bytes, "b");
    EXPECT_FALSE(keys[7].pasted);
    EXPECT_FALSE(decoder.in_paste());
}

TEST(KeyDecode, AnEndMarkCutShortInsideAPasteWaits) {
    KeyDecoder decoder;
    (void)decode_all(decoder, "\033[200~");
    const std::string_view part = "\033[20";
    const auto input = std::span(reinterpret_cast<const uint8_t*>(part.data()), part.size());
    // Inside a paste, a prefix of the end mark must wait: if ESC [ 2 0 were taken as characters,
    // the mark would be lost should 1 ~ follow.
    EXPECT_EQ(decoder.next(input, true).kind, KeyKind::incomplete);
    EXPECT_TRUE(decoder.in_paste());
}

TEST(KeyDecode, TheTerminalsDescriptionComesFirst) {
    // rxvt's Ctrl-Up, and a description that gives ESC [ 1 ~ to F1.
    KeyDecoder decoder({{"\033Oa", 0x8D00}, {"\033[1~", 0x3B00}, {"\033[1~x", 0x3C00}});
    const auto keys = decode_all(decoder, "\033Oa\033[1~\033[1~x\033[A");
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[0].code, 0x8D00);
    EXPECT_EQ(keys[1].code, 0x3B00);
    EXPECT_EQ(keys[2].code, 0x3C00);
    EXPECT_EQ(keys[3].code, 0x4800);
    // A described sequence cut short waits.
    const std::string_view part = "\033[1~";
    const auto input = std::span(reinterpret_cast<const uint8_t*>(part.data()), part.size());
    // Because ESC [ 1 ~ x is also described, ESC [ 1 ~ with more input to come stays incomplete
    // instead of matching the shorter sequence.
    EXPECT_EQ(decoder.next(input, true).kind, KeyKind::incomplete);
}

} // namespace
