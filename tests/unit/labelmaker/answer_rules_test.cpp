/*
 * Tests the rules that turn one typed line into exactly one item. take_text_item gives ok or redo,
 * and take_number_item can also give overflow. The text table covers blank trimming, quoting and
 * commas. The number table covers decimal, exponent, type-suffix, hex and octal forms and their
 * limits. Each number is given as a sign, a 24-bit significand and a power-of-two exponent.
 */
#include <gtest/gtest.h>

#include <string>

#include "labelmaker/answer_rules.h"

namespace {

// A null item marks a case that must be refused, which keeps such cases apart from those whose
// accepted item is empty.
constexpr const char* redo = nullptr;

struct TextCase {
    std::string line;
    const char* item; // redo when the line is not exactly one item
};

// An unquoted item loses its outer blanks but keeps its inner ones, so "a b c   " gives "a b c". A
// quoted item keeps its blanks and may hold a comma. An unclosed quote runs to the end of the
// line, trailing blanks included. A comma outside quotes, or text after a closing quote, gives a
// redo.
const TextCase text_cases[] = {
    {"", ""},
    {"    ", ""},
    {"SAVE", "SAVE"},
    {"  SAVE  ", "SAVE"},
    {"\"  SAVE  \"", "  SAVE  "},
    {"  \"x y\"   ", "x y"},
    {"a b c   ", "a b c"},
    {"dos", "dos"},
    {"A\"B", "A\"B"},
    {"\"\"", ""},
    {"\"open", "open"},
    {"\"open  ", "open  "},
    {"\"SAVE,ALL\"", "SAVE,ALL"},
    {"\x81\xE1\xFE", "\x81\xE1\xFE"},
    {"SAVE,ALL", redo},
    {"SAVE,", redo},
    {",", redo},
    {"  ,SAVE", redo},
    {"\"ab\"c", redo},
    {"\"ab\" c", redo},
    {"\"a\",b", redo},
    {"\"a\",", redo},
};

TEST(TextRules, TakeExactlyOneTextItem) {
    for (const TextCase& c : text_cases) {
        // Preset to a known value so a case can show whether the call wrote the item.
        std::string_view item = "unchanged";
        ItemRead read = take_text_item(c.line, item);
        // Compares the pointer with null, not the text.
        if (c.item == redo) {
            EXPECT_EQ(read, ItemRead::redo) << "[" << c.line << "]";
        } else {
            ASSERT_EQ(read, ItemRead::ok) << "[" << c.line << "]";
            EXPECT_EQ(item, c.item) << "[" << c.line << "]";
        }
    }
}

// Fields after read are left at zero for cases that are not ok. The largest value is 0xFFFFFF
// times 2^103, about 1.701412E38, and anything beyond it overflows. &HFF is 255, or 0xFF0000 times
// 2^-16, and octal &20 is 16, or 0x800000 times 2^-19. Hex and octal read as 16-bit signed values,
// so &HFFFF and &177777 give -1, while &H10000 overflows. A tiny exponent gives zero rather than
// an error.
struct NumberCase {
    const char* line;
    ItemRead read;
    bool negative = false;
    uint32_t significand = 0;
    int16_t exponent = 0;
};

// 1 = 0x800000 * 2^-23; 0.5, 2, 16 and so on differ only in the exponent.
const NumberCase number_cases[] = {
    {"", ItemRead::ok, false, 0, 0},
    {"   ", ItemRead::ok, false, 0, 0},
    {"1", ItemRead::ok, false, 0x800000, -23},
    {"  +1  ", ItemRead::ok, false, 0x800000, -23},
    {"-2", ItemRead::ok, true, 0x800000, -22},
    {".5", ItemRead::ok, false, 0x800000, -24},
    {"5.", ItemRead::ok, false, 0xA00000, -21},
    {"0.25", ItemRead::ok, false, 0x800000, -25},
    {"00016", ItemRead::ok, false, 0x800000, -19},
    {"1.6E1", ItemRead::ok, false, 0x800000, -19},
    {"1.6e+1", ItemRead::ok, false, 0x800000, -19},
    {"160D-1", ItemRead::ok, false, 0x800000, -19},
    {"1600d-2", ItemRead::ok, false, 0x800000, -19},
    {"1E", ItemRead::ok, false, 0x800000, -23},
    {"16%", ItemRead::ok, false, 0x800000, -19},
    {"16!", ItemRead::ok, false, 0x800000, -19},
    {"16# ", ItemRead::ok, false, 0x800000, -19},
    {"-1.6E1#", ItemRead::ok, true, 0x800000, -19},
    {"&H10", ItemRead::ok, false, 0x800000, -19},
    {"&h0010", ItemRead::ok, false, 0x800000, -19},
    {"&HfF", ItemRead::ok, false, 0xFF0000, -16},
    {"&20", ItemRead::ok, false, 0x800000, -19},
    {"&O20", ItemRead::ok, false, 0x800000, -19},
    {"&o20", ItemRead::ok, false, 0x800000, -19},
    {"&HFFFF", ItemRead::ok, true, 0x800000, -23},
    {"&177777", ItemRead::ok, true, 0x800000, -23},
    {"1.701412E38", ItemRead::ok, false, 0xFFFFFF, 103},
    {"-1.701412E38", ItemRead::ok, true, 0xFFFFFF, 103},
    {"1.701411E38", ItemRead::ok, false, 0xFFFFF8, 103},
    {"1.7014121E38", ItemRead::overflow},
    {"1.701413E38", ItemRead::overflow},
    {"-1.701413E38", ItemRead::overflow},
    {"1E39", ItemRead::overflow},
    {"1D39", ItemRead::overflow},
    {"1E99999999999", ItemRead::overflow},
    {"&H10000", ItemRead::overflow},
    {"&200000", ItemRead::overflow},
    {"&O200000", ItemRead::overflow},
    {"1E-99999999999", ItemRead::ok, false, 0, 0},
    {"ABC", ItemRead::redo},
    {"1,2", ItemRead::redo},
    {"1,", ItemRead::redo},
    {",", ItemRead::redo},
    {"1 2", ItemRead::redo},
    {"1.2.3", ItemRead::redo},
    {"12A", ItemRead::redo},
    {"-", ItemRead::redo},
    {".", ItemRead::redo},
    {"--1", ItemRead::redo},
    {"1E5E", ItemRead::redo},
    {"3%%", ItemRead::redo},
    {"\"5\"", ItemRead::redo},
    {"&", ItemRead::redo},
    {"&H", ItemRead::redo},
    {"&HG", ItemRead::redo},
    {"&8", ItemRead::redo},
    {"&H10%", ItemRead::redo},
    {"-&H10", ItemRead::redo},
    {"1E39,", ItemRead::redo},
    {"&H10000 X", ItemRead::redo},
};

TEST(NumberRules, TakeExactlyOneNumber) {
    for (const NumberCase& c : number_cases) {
        Single number;
        ItemRead read = take_number_item(c.line, number);
        ASSERT_EQ(read, c.read) << "[" << c.line << "]";
        // Redo and overflow carry no number to compare.
        if (read != ItemRead::ok) {
            continue;
        }
        EXPECT_EQ(number.significand, c.significand) << "[" << c.line << "]";
        // A zero significand means zero, for which sign and exponent are not compared, as for the
        // empty line and 1E-99999999999.
        if (c.significand != 0) {
            EXPECT_EQ(number.negative, c.negative) << "[" << c.line << "]";
            EXPECT_EQ(number.exponent, c.exponent) << "[" << c.line << "]";
        }
    }
}

} // namespace
