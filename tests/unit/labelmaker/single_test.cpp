/*
 * Checks three steps: decimal_to_single turns decimal digits and a power of ten into a Single (a
 * 24-bit significand times a power of two); take_number_item reads typed menu answers;
 * round_to_whole rounds a Single to a 16-bit whole number. Digits and the decimal exponent are
 * given separately. Menu answers go through take_number_item first, so parsing, conversion and
 * rounding are exercised together.
 */
#include <gtest/gtest.h>

#include <string>

#include "labelmaker/answer_rules.h"
#include "labelmaker/single.h"

namespace {

// The input is digits read as a whole number times 10^exponent10. The result is significand ×
// 2^exponent, so {"1", 0} gives 0x800000 × 2^-23 = 1.
struct SingleCase {
    const char* digits;
    int32_t exponent10;
    uint32_t significand;
    int16_t exponent;
};

// Expected values worked out exactly: the significand is the decimal value
// divided by 2^exponent, rounded to the nearest whole number, halves up.
const SingleCase single_cases[] = {
    {"1", 0, 0x800000, -23},
    {"1", -1, 0xCCCCCD, -27},        // 0.1
    {"3", -1, 0x99999A, -25},        // 0.3
    {"24999999", -7, 0xA00000, -22}, // 2.4999999 is nearer 2.5 than anything below
    {"30000001", -7, 0xC00000, -22}, // 3.0000001
    {"16777217", 0, 0x800001, 1},    // a tie: 2^24 + 1 rounds away from zero
    {"123456789", 0, 0xEB79A3, 3},
    {"1701411", 32, 0xFFFFF8, 103},  // 1.701411E38
    {"17014117", 31, 0xFFFFFF, 103}, // 1.7014117E38 is nearest the largest single
    {"1701412", 32, 0xFFFFFF, 103},  // the limit itself stays the largest single
    {"1", -38, 0xD9C7DD, -150},      // 1E-38
    {"100", -2, 0x800000, -23},      // trailing zeros do not matter
    {"5", -46, 0, 0},                // far below the smallest single
    {"", 5, 0, 0},
};

// In the tie case, 16777217 is 2^24 + 1. With exponent 1 the significand is 16777217 / 2 =
// 8388608.5, which rounds up to 8388609, that is 0x800001. Likewise 2.4999999 gives 0xA00000 ×
// 2^-22, exactly 2.5.
TEST(DecimalToSingle, RoundsToTheNearest24BitSignificand) {
    for (const SingleCase& c : single_cases) {
        Single value;
        ASSERT_EQ(decimal_to_single(c.digits, c.exponent10, false, value), Conversion::ok)
            << c.digits << "E" << c.exponent10;
        EXPECT_EQ(value.significand, c.significand) << c.digits << "E" << c.exponent10;
        // A zero result is checked by its significand alone, as for the empty digit string and for
        // 5E-46.
        if (c.significand != 0) {
            EXPECT_EQ(value.exponent, c.exponent) << c.digits << "E" << c.exponent10;
        }
    }
}

TEST(DecimalToSingle, TakesEveryDigitOfALongNumber) {
    // Around the tie 2^24 + 1 the 200th decimal place decides the rounding.
    const std::string just_below = "16777216" + std::string(200, '9');
    const std::string just_above = "16777217" + std::string(199, '0') + "1";
    Single value;
    ASSERT_EQ(decimal_to_single(just_below, -200, false, value), Conversion::ok);
    EXPECT_EQ(value.significand, 0x800000u);
    EXPECT_EQ(value.exponent, 1);
    ASSERT_EQ(decimal_to_single(just_above, -200, false, value), Conversion::ok);
    EXPECT_EQ(value.significand, 0x800001u);
    EXPECT_EQ(value.exponent, 1);
}

struct OverflowCase {
    const char* digits;
    int32_t exponent10;
    Conversion expected;
};

// The limit is 1.701412E38 itself. 1.7014119999E38 passes, but 1.7014120000000000001E38, with a 1
// in the twentieth digit, is refused. A huge negative exponent is not an error.
const OverflowCase overflow_cases[] = {
    {"1701412", 32, Conversion::ok},
    {"17014119999", 28, Conversion::ok},
    {"17014120000000000001", 19, Conversion::overflow},
    {"1701413", 32, Conversion::overflow},
    {"1", 39, Conversion::overflow},
    {"99", 37, Conversion::overflow},
    {"9", 37, Conversion::ok},
    {"1", 9999, Conversion::overflow},
    {"1", -9999, Conversion::ok},
};

TEST(DecimalToSingle, RefusesValuesAboveTheLargestSingle) {
    for (const OverflowCase& c : overflow_cases) {
        Single value;
        EXPECT_EQ(decimal_to_single(c.digits, c.exponent10, true, value), c.expected)
            << c.digits << "E" << c.exponent10;
    }
}

TEST(SingleFromInt16, HoldsEverySixteenBitNumberExactly) {
    for (int32_t n : {-32768, -32767, -256, -1, 0, 1, 2, 255, 12345, 32767}) {
        // Every int16 survives the trip through Single and back. Each nonzero one has a
        // significand from 800000h to FFFFFFh.
        Single value = single_from_int16(static_cast<int16_t>(n));
        WholeNumber whole = round_to_whole(value);
        ASSERT_TRUE(whole.fits_int16) << n;
        EXPECT_EQ(whole.value, n);
        if (n != 0) {
            EXPECT_GE(value.significand, 0x800000u) << n;
            EXPECT_LT(value.significand, 0x1000000u) << n;
        }
    }
}

struct WholeCase {
    const char* line;
    bool fits;
    int16_t value;
};

// Menu answers as typed, and the whole number each stands for.
const WholeCase whole_cases[] = {
    {"1", true, 1},          {"1.4", true, 1},           {"1.5", true, 2},
    {"2.5", true, 3},        {"2.4999999", true, 3}, // becomes 2.5 as a single
    {"2.499999", true, 2},   {"-0.4", true, 0},          {"-0.5", true, -1},
    {"-1.5", true, -2},      {"0.49", true, 0},          {"255.4", true, 255},
    {"255.5", true, 256},    {"32767.4", true, 32767},   {"32767.5", false, 0},
    {"32768", false, 0},     {"-32768.4", true, -32768}, {"-32768.5", false, 0},
    {"1E38", false, 0},      {"1E-30", true, 0},         {"&HFFFF", true, -1},
    {"&H7FFF", true, 32767}, {"&O100000", true, -32768},
};

TEST(RoundToWhole, RoundsHalvesAwayFromZeroAndTellsWhatFits16Bits) {
    for (const WholeCase& c : whole_cases) {
        Single number;
        // The hex and octal forms stand for a 16-bit pattern, so &HFFFF is -1 and &O100000, which
        // is 32768, is -32768.
        ASSERT_EQ(take_number_item(c.line, number), ItemRead::ok) << c.line;
        WholeNumber whole = round_to_whole(number);
        // Halves round away from zero: 2.5 gives 3 and -0.5 gives -1. 32767.5 rounds to 32768 and
        // -32768.5 to -32769, so neither fits.
        EXPECT_EQ(whole.fits_int16, c.fits) << c.line;
        if (c.fits) {
            EXPECT_EQ(whole.value, c.value) << c.line;
        }
    }
}

} // namespace
