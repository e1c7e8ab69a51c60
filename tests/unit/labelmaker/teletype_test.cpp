/*
 * Checks Teletype, which writes text, numbers and line breaks onto a FakeScreen from the top row.
 * Its own row and column stay in step with the screen cursor. Tests on a 40-column screen with
 * rows 0 to 24 fix three behaviours: where a line wraps, when the screen scrolls, and how a full
 * row followed by a line break takes only one row.
 */
#include <gtest/gtest.h>

#include <string>

#include "labelmaker/teletype.h"
#include "tests/support/labelmaker_fakes.h"

namespace {

using label_test::FakeScreen;

TEST(Teletype, WritesLinesFromTheTopAndBreaksToTheNextRow) {
    FakeScreen screen;
    Teletype tty(screen);
    // Each test clears first, so writing starts at row 0, column 0.
    tty.clear();
    tty.write_line("  FIRST");
    tty.line_break();
    tty.write("THIRD ");
    tty.write_number(10);
    // Leading spaces are kept, the empty row stays in the text, and 10 is written as two plain
    // digits.
    EXPECT_EQ(screen.text(), "  FIRST\n\nTHIRD 10\n");
    EXPECT_EQ(screen.cursor_row, 2);
    EXPECT_EQ(screen.cursor_col, 8);
    EXPECT_EQ(tty.row(), 2);
    EXPECT_EQ(tty.col(), 8);
}

TEST(Teletype, WrapsAtTheRightEdgeAndScrollsAtTheBottom) {
    FakeScreen screen(40);
    Teletype tty(screen);
    tty.clear();
    for (int i = 0; i < 24; ++i) {
        tty.line_break();
    }
    // Twenty-four line breaks from row 0 reach row 24, the bottom row, without scrolling.
    ASSERT_EQ(screen.scrolls, 0);
    // 45 characters on the bottom row: 40 fill it, the rest go to a new row.
    tty.write(std::string(40, 'a') + "bcdef");
    // Wrapping from the full bottom row scrolls once, moving the a's up to row 23.
    EXPECT_EQ(screen.scrolls, 1);
    EXPECT_EQ(screen.row_text(23), std::string(40, 'a'));
    EXPECT_EQ(screen.row_text(24), "bcdef");
    EXPECT_EQ(screen.cursor_row, 24);
    EXPECT_EQ(screen.cursor_col, 5);
    tty.line_break();
    EXPECT_EQ(screen.scrolls, 2);
    EXPECT_EQ(screen.row_text(22), std::string(40, 'a'));
    EXPECT_EQ(screen.row_text(24), "");
    EXPECT_EQ(screen.cursor_col, 0);
    // Nothing was written off the screen during the wraps and scrolls.
    EXPECT_EQ(screen.writes_outside, 0);
}

TEST(Teletype, OnlyALineLongerThanTheScreenTakesASecondRow) {
    struct Case {
        size_t length; // of the line written before the line break
        std::string screen;
        uint8_t cursor_row;
    };
    // On 40 columns: the line, a line break, then "x" and the cursor behind it.
    const std::string row(40, 'a');
    // A 40-character line fills its row, and its line break moves down only one row, the same as
    // for 39 characters. 41 characters put one "a" on a second row; 80 fill two rows exactly.
    const Case cases[] = {
        {39, std::string(39, 'a') + "\nx\n", 1},
        {40, row + "\nx\n", 1},
        {41, row + "\na\nx\n", 2},
        {80, row + "\n" + row + "\nx\n", 2},
    };
    for (const Case& c : cases) {
        FakeScreen screen(40);
        Teletype tty(screen);
        tty.clear();
        tty.write_line(std::string(c.length, 'a'));
        tty.write("x");
        EXPECT_EQ(screen.text(), c.screen) << c.length;
        EXPECT_EQ(screen.cursor_row, c.cursor_row) << c.length;
        EXPECT_EQ(screen.cursor_col, 1) << c.length;
    }
}

TEST(Teletype, AFullBottomRowAndALineBreakScrollOnce) {
    FakeScreen screen(40);
    Teletype tty(screen);
    tty.clear();
    tty.move_to(24, 0);
    tty.write_line(std::string(40, 'a'));
    // The full bottom row and its line break scroll once together. The empty line then scrolls a
    // second time.
    tty.write_line("");
    EXPECT_EQ(screen.scrolls, 2);
    EXPECT_EQ(screen.row_text(22), std::string(40, 'a'));
    EXPECT_EQ(screen.row_text(23), "");
    EXPECT_EQ(screen.cursor_row, 24);
    EXPECT_EQ(screen.cursor_col, 0);
}

TEST(Teletype, MessageLinesStartOnANewLine) {
    struct Case {
        const char* before;
        const char* screen;
    };
    const Case cases[] = {
        {"", "Overflow\n"},
        {"? 12", "? 12\nOverflow\n"},
    };
    for (const Case& c : cases) {
        FakeScreen screen;
        Teletype tty(screen);
        tty.clear();
        tty.write(c.before);
        // The message moves to a new line only when the cursor is not at column 0, so on an empty
        // screen it lands on the first row.
        tty.write_message_line("Overflow");
        EXPECT_EQ(screen.text(), c.screen) << c.before;
        EXPECT_EQ(screen.cursor_col, 0);
    }
}

} // namespace
