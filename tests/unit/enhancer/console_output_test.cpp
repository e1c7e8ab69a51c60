/*
 * Checks the enhancer's console output against a FakeConsole that gathers every byte written in
 * `bytes`. console_put_char writes a line feed as CR LF and returns the byte it was given;
 * console_put_string sends each byte through that rule; console_print formats printf-style and
 * returns a count. The table shows the count treats each line feed as one character even though
 * two bytes go out, so "\nline %d\n" writes 10 bytes and returns 8.
 */
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "enhancer/console_output.h"
#include "tests/support/vorn_fakes.h"

using vorn_test::FakeConsole;

TEST(ConsolePutChar, LineFeedGoesOutAsCarriageReturnAndLineFeed) {
    FakeConsole console;
    EXPECT_EQ(console_put_char(console, '\n'), '\n');
    EXPECT_EQ(console_put_char(console, 'a'), 'a');
    EXPECT_EQ(console_put_char(console, '\r'), '\r');
    // 0xFF comes back as 0xFF and not as -1, so the byte is not sign-extended.
    EXPECT_EQ(console_put_char(console, 0xFF), 0xFF);
    EXPECT_EQ(console.bytes, std::string("\r\na\r\xFF"));
}

TEST(ConsolePutString, WritesEveryByteThroughTheLineFeedRule) {
    FakeConsole console;
    // Both line feeds become CR LF, and an empty string writes nothing at all.
    console_put_string(console, "\nVR.COM has not been installed.\n");
    EXPECT_EQ(console.bytes, "\r\nVR.COM has not been installed.\r\n");
    console.bytes.clear();
    console_put_string(console, "");
    EXPECT_EQ(console.bytes, "");
}

// expected is the exact byte string the console should receive; count is console_print's return
// value.
struct PrintCase {
    const char* what;
    std::function<int(ConsoleOut&)> print;
    std::string expected;
    int count;
};

TEST(ConsolePrint, FormatsFlagsWidthsAndConversions) {
    const PrintCase cases[] = {
        {"%5u pads in front", [](ConsoleOut& o) { return console_print(o, "%5u", 977u); }, "  977",
         5},
        {"%5u at its largest", [](ConsoleOut& o) { return console_print(o, "%5u", 65535u); },
         "65535", 5},
        {"%5u of zero", [](ConsoleOut& o) { return console_print(o, "%5u", 0u); }, "    0", 5},
        {"%d negative", [](ConsoleOut& o) { return console_print(o, "%d", -32768); }, "-32768", 6},
        {"%d of a 16-bit value",
         [](ConsoleOut& o) { return console_print(o, "%d", static_cast<int16_t>(-1)); }, "-1", 2},
        {"%-4d left-aligned", [](ConsoleOut& o) { return console_print(o, "%-4d|", 7); }, "7   |",
         5},
        {"%04d zero-padded after the sign",
         [](ConsoleOut& o) { return console_print(o, "%04d", -5); }, "-005", 4},
        {"%+d and % d", [](ConsoleOut& o) { return console_print(o, "%+d,% d", 5, 5); }, "+5, 5",
         5},
        {"%*d width from the arguments",
         [](ConsoleOut& o) { return console_print(o, "%*d", 4, 12); }, "  12", 4},
        {"%ld", [](ConsoleOut& o) { return console_print(o, "%ld", -70000L); }, "-70000", 6},
        {"%x and %X", [](ConsoleOut& o) { return console_print(o, "%x %X", 0xABu, 0xCDu); },
         "ab CD", 5},
        {"%04X", [](ConsoleOut& o) { return console_print(o, "%04X", 0x3Bu); }, "003B", 4},
        {"%s with widths",
         [](ConsoleOut& o) { return console_print(o, "[%6s][%-4s][%s]", "ab", "c", ""); },
         "[    ab][c   ][]", 16},
        {"%c", [](ConsoleOut& o) { return console_print(o, "%c%3c", 'A', 'b'); }, "A  b", 4},
        {"%% and text", [](ConsoleOut& o) { return console_print(o, "100%%"); }, "100%", 4},
        {"line feeds count once", [](ConsoleOut& o) { return console_print(o, "\nline %d\n", 6); },
         "\r\nline 6\r\n", 8},
        {"the closing lines of the listing",
         [](ConsoleOut& o) {
             // This writes 37 bytes, 35 of text plus CR LF, and the expected count is 36 because
             // the line feed is counted once; %5u pads 977 with two spaces.
             return console_print(o, "      Remaining space = %5u bytes\n", 977u);
         },
         "      Remaining space =   977 bytes\r\n", 36},
    };
    for (const PrintCase& c : cases) {
        // Each case gets a new console, so no bytes carry over between cases.
        FakeConsole console;
        const int count = c.print(console);
        EXPECT_EQ(console.bytes, c.expected) << c.what;
        EXPECT_EQ(count, c.count) << c.what;
    }
}
