/*
 * Checks print_key_name, which writes a 16-bit key code between angle brackets to a console; the
 * high byte is the scan code and the low byte the character. A few whole codes have names of their
 * own. Otherwise a nonzero character is shown by a character rule, and a zero character by its
 * scan code, with "<>" when that scan code has no name.
 */
#include <string>

#include <gtest/gtest.h>

#include "lister/key_names.h"
#include "tests/support/vorn_fakes.h"

using vorn_test::FakeConsole;

namespace {

// Returns only what one call wrote, since each call gets a fresh console.
std::string display(uint16_t key) {
    FakeConsole console;
    print_key_name(console, key);
    return console.bytes;
}

struct NameCase {
    uint16_t key;
    std::string shown;
};

void expect_names(std::initializer_list<NameCase> cases) {
    for (const NameCase& c : cases) {
        EXPECT_EQ(display(c.key), c.shown) << std::hex << c.key;
    }
}

} // namespace

TEST(PrintKeyName, WholeKeyCodesWithNamesOfTheirOwn) {
    expect_names({
        {0x0F09, "<Tab>"},
        {0x1C0D, "<Return>"},
        {0x011B, "<Esc>"},
        {0x0E08, "<Backspace>"},
        {0x0E7F, "<^Backspace>"},
        // All 16 bits must match; otherwise the character rule applies.
        {0x000D, "<^M>"},
        {0x1C0A, "<^J>"},
        {0x0009, "<^I>"},
        {0x001B, "<^[>"},
        {0x007F, "<\x7F>"},
    });
}

TEST(PrintKeyName, CharacterRule) {
    // Characters 01h to 1Fh show as ^ plus the character 40h higher, so 01h is ^A and 1Fh is ^_.
    // Scan codes 47h, 4Ah, 4Eh, 52h and 53h add KP, placed after the ^ of a control character; 46h
    // and 54h get no prefix. Bytes from 7Fh up, the backslash and the quote are written as they
    // are.
    expect_names({
        {0x1E01, "<^A>"},
        {0x001F, "<^_>"},
        {0x1E61, "<a>"},
        {0x3920, "< >"},
        {0x372A, "<*>"},
        {0x4737, "<KP7>"},
        {0x4A2D, "<KP->"},
        {0x4E2B, "<KP+>"},
        {0x532E, "<KP.>"},
        {0x5230, "<KP0>"},
        {0x4701, "<^KPA>"},
        {0x5300 | '>', "<KP>>"},
        {0x4641, "<A>"},
        {0x5441, "<A>"},
        {0x0080, "<\x80>"},
        {0x00FF, "<\xFF>"},
        {0x2B5C, "<\\>"},
        {0x2822, "<\">"},
    });
}

TEST(PrintKeyName, ExtendedKeysByScanCode) {
    // Scan codes without a name, such as 00h, 0Eh, 85h and FFh, print as "<>". 03h reads ^@.
    expect_names({
        {0x0000, "<>"},       {0x0100, "<>"},      {0x0200, "<>"},          {0x0300, "<^@>"},
        {0x0400, "<>"},       {0x0E00, "<>"},      {0x0F00, "<Shift Tab>"}, {0x1000, "<Alt Q>"},
        {0x1900, "<Alt P>"},  {0x1A00, "<>"},      {0x1D00, "<>"},          {0x1E00, "<Alt A>"},
        {0x2100, "<Alt F>"},  {0x2600, "<Alt L>"}, {0x2700, "<>"},          {0x2B00, "<>"},
        {0x2C00, "<Alt Z>"},  {0x3200, "<Alt M>"}, {0x3300, "<>"},          {0x3A00, "<>"},
        {0x3B00, "<F1>"},     {0x3F00, "<F5>"},    {0x4400, "<F10>"},       {0x4500, "<>"},
        {0x4600, "<>"},       {0x4700, "<Home>"},  {0x4800, "<Up>"},        {0x4900, "<Pgup>"},
        {0x4A00, "<>"},       {0x4B00, "<Left>"},  {0x4C00, "<>"},          {0x4D00, "<Right>"},
        {0x4E00, "<>"},       {0x4F00, "<End>"},   {0x5000, "<Down>"},      {0x5100, "<PgDn>"},
        {0x5200, "<Ins>"},    {0x5300, "<Del>"},   {0x5400, "<Shift F1>"},  {0x5D00, "<Shift F10>"},
        {0x5E00, "<^F1>"},    {0x6700, "<^F10>"},  {0x6800, "<Alt F1>"},    {0x7100, "<Alt F10>"},
        {0x7200, "<^PrtSc>"}, {0x7300, "<^Left>"}, {0x7400, "<^Right>"},    {0x7500, "<^End>"},
        {0x7600, "<^PgDn>"},  {0x7700, "<^Home>"}, {0x7800, "<Alt 1>"},     {0x8000, "<Alt 9>"},
        {0x8100, "<Alt 0>"},  {0x8200, "<Alt ->"}, {0x8300, "<Alt =>"},     {0x8400, "<^PgUp>"},
        {0x8500, "<>"},       {0xFF00, "<>"},
    });
}

TEST(PrintKeyName, EveryExtendedNameReadsBackAsItsKey) {
    // The names follow the letters of the keyboard rows and the F keys in
    // order; one wrong entry in the table shifts a whole row.
    const char* row_letters[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    // Alt letters start at scan code 10h for Q, 1Eh for A and 2Ch for Z, then go one code per key
    // along each row, so P is 10h + 9 = 19h.
    const uint8_t row_first[] = {0x10, 0x1E, 0x2C};
    for (int r = 0; r < 3; ++r) {
        for (int i = 0; row_letters[r][i] != 0; ++i) {
            const auto key = static_cast<uint16_t>((row_first[r] + i) << 8);
            EXPECT_EQ(display(key), std::string("<Alt ") + row_letters[r][i] + ">");
        }
    }
    for (int n = 1; n <= 10; ++n) {
        const std::string f = "F" + std::to_string(n);
        // F1 to F10 sit at 3Bh to 44h, and the Shift, ^ and Alt sets follow in blocks of ten. So
        // F10 is 44h, Shift F10 5Dh, ^F10 67h and Alt F10 71h.
        EXPECT_EQ(display(static_cast<uint16_t>((0x3A + n) << 8)), "<" + f + ">");
        EXPECT_EQ(display(static_cast<uint16_t>((0x53 + n) << 8)), "<Shift " + f + ">");
        EXPECT_EQ(display(static_cast<uint16_t>((0x5D + n) << 8)), "<^" + f + ">");
        EXPECT_EQ(display(static_cast<uint16_t>((0x67 + n) << 8)), "<Alt " + f + ">");
    }
}
