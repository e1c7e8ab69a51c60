/*
 * Checks the code page 437 conversion in two ways: a table of sample bytes, from plain ASCII
 * through the upper half, must give the expected Unicode character and UTF-8 bytes, and the whole
 * upper half must map into distinct characters outside ASCII.
 */
#include "tools/lptrender/cp437.h"

#include <gtest/gtest.h>

namespace {

TEST(CodePage437, BytesMapToTheirUnicodeCharacters) {
    struct Case {
        uint8_t byte;
        char32_t unicode;
        const char* utf8;
    };
    const Case cases[] = {
        {0x20, U' ', " "},
        {0x41, U'A', "A"},
        {0x7E, U'~', "~"},
        {0x7F, U'\u2302', "\xE2\x8C\x82"},
        {0x80, U'\u00C7', "\xC3\x87"},
        {0x9E, U'\u20A7', "\xE2\x82\xA7"},
        {0xA8, U'\u00BF', "\xC2\xBF"},
        {0xB0, U'\u2591', "\xE2\x96\x91"},
        {0xB3, U'\u2502', "\xE2\x94\x82"},
        {0xBA, U'\u2551', "\xE2\x95\x91"},
        {0xC4, U'\u2500', "\xE2\x94\x80"},
        {0xC5, U'\u253C', "\xE2\x94\xBC"},
        {0xC9, U'\u2554', "\xE2\x95\x94"},
        {0xCD, U'\u2550', "\xE2\x95\x90"},
        {0xD9, U'\u2518', "\xE2\x94\x98"},
        {0xDA, U'\u250C', "\xE2\x94\x8C"},
        {0xDB, U'\u2588', "\xE2\x96\x88"},
        {0xE1, U'\u00DF', "\xC3\x9F"},
        {0xE3, U'\u03C0', "\xCF\x80"},
        {0xFE, U'\u25A0', "\xE2\x96\xA0"},
        {0xFF, U'\u00A0', "\xC2\xA0"},
    };
    for (const Case& c : cases) {
        // Tags any failure with the byte as a number, since a uint8_t would otherwise print as a
        // character.
        SCOPED_TRACE(static_cast<int>(c.byte));
        EXPECT_EQ(lpt::cp437_to_unicode(c.byte), c.unicode);
        EXPECT_EQ(lpt::cp437_to_utf8(c.byte), c.utf8);
    }
}

TEST(CodePage437, EveryPrintedByteHasItsOwnCharacter) {
    // The upper half holds no ASCII and no character twice.
    for (int a = 0x80; a <= 0xFF; ++a) {
        // The bound U+00A0 also keeps out the C1 controls; FFh, which maps to exactly A0h, sits on
        // it.
        EXPECT_GE(lpt::cp437_to_unicode(static_cast<uint8_t>(a)), 0xA0u) << a;
        // Starting b past a compares each pair once: 128 × 127 / 2 = 8128 comparisons.
        for (int b = a + 1; b <= 0xFF; ++b) {
            EXPECT_NE(lpt::cp437_to_unicode(static_cast<uint8_t>(a)),
                      lpt::cp437_to_unicode(static_cast<uint8_t>(b)))
                << a << " " << b;
        }
    }
}

} // namespace
