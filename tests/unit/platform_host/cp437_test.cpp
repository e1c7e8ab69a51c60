#include <gtest/gtest.h>

#include <string>

#include "keys/cp437.h"

namespace {

struct Glyph {
    uint8_t byte;
    char32_t unicode;
    const char* utf8;
};

// One glyph from each region of the character set.
const Glyph glyphs[] = {
    {0x00, U' ', " "},
    {0x01, U'\u263A', "\xE2\x98\xBA"}, // smiling face
    {0x0D, U'\u266A', "\xE2\x99\xAA"}, // note
    {0x1B, U'\u2190', "\xE2\x86\x90"}, // arrow left
    {0x20, U' ', " "},
    {0x41, U'A', "A"},
    {0x7E, U'~', "~"},
    {0x7F, U'\u2302', "\xE2\x8C\x82"}, // house
    {0x80, U'\u00C7', "\xC3\x87"},     // C cedilla
    {0x9E, U'\u20A7', "\xE2\x82\xA7"}, // peseta
    {0xB3, U'\u2502', "\xE2\x94\x82"}, // light vertical
    {0xC4, U'\u2500', "\xE2\x94\x80"}, // light horizontal
    {0xC9, U'\u2554', "\xE2\x95\x94"}, // double down and right
    {0xDB, U'\u2588', "\xE2\x96\x88"}, // full block
    {0xE1, U'\u00DF', "\xC3\x9F"},     // sharp s
    {0xFE, U'\u25A0', "\xE2\x96\xA0"}, // black square
    {0xFF, U'\u00A0', "\xC2\xA0"},     // no-break space
};

TEST(Cp437, ShowsEachRegionAsItsUnicodeGlyph) {
    for (const Glyph& g : glyphs) {
        EXPECT_EQ(cp437_to_unicode(g.byte), g.unicode) << "byte " << int(g.byte);
        char out[3];
        const std::size_t n = cp437_to_utf8(g.byte, out);
        EXPECT_EQ(std::string(out, n), g.utf8) << "byte " << int(g.byte);
    }
}

TEST(Cp437, EveryByteButNulComesBackFromItsGlyph) {
    for (int byte = 1; byte < 256; ++byte) {
        const std::optional<uint8_t> back = unicode_to_cp437(cp437_to_unicode(uint8_t(byte)));
        ASSERT_TRUE(back.has_value()) << "byte " << byte;
        EXPECT_EQ(*back, byte) << "byte " << byte;
    }
    // NUL shows as a blank, and a blank typed is the space character.
    EXPECT_EQ(unicode_to_cp437(cp437_to_unicode(0x00)), uint8_t(0x20));
}

TEST(Cp437, CharactersOutsideTheSetHaveNoByte) {
    for (char32_t cp : {U'\u20AC', U'\u0100', U'\u00A9', U'\u2603', U'\U0001F600'}) {
        EXPECT_FALSE(unicode_to_cp437(cp).has_value()) << "U+" << std::hex << uint32_t(cp);
    }
}

} // namespace
