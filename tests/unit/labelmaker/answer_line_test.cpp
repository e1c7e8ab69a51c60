/*
 * Tests editing of one answer line, and the prompt-and-retry reads built on it, by driving
 * edit_answer_line, read_answer and read_number with a scripted keyboard against a fake screen.
 * Keys flattens text pieces, single key codes and nested lists into one list of key codes, and
 * times repeats a piece. Typed clears the screen, writes the "? " prompt and runs one edit. Before
 * every key read it records the cursor column, so the last value is the column at RETURN. The edit
 * table checks the returned line, the beep count, what the screen shows and where the cursor ends.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "labelmaker/answer.h"
#include "labelmaker/answer_line.h"
#include "tests/support/labelmaker_fakes.h"

namespace {

using label_test::FakeScreen;
using label_test::ScriptedKeyboard;
namespace keys = label_test::keys;

// The keys of a script: text pieces type their characters, numbers are keys.
struct Keys {
    std::vector<uint16_t> codes;
    // Concatenates the parts in order, so one brace list can mix text, key codes and other Keys.
    // For example, {"ab", keys::left} gives the codes for 'a', then 'b', then left.
    Keys(std::initializer_list<Keys> parts) {
        for (const Keys& part : parts) {
            codes.insert(codes.end(), part.codes.begin(), part.codes.end());
        }
    }
    // Each character becomes keys::character of it, up to the terminating NUL, so an empty string
    // adds no keys.
    Keys(const char* text) {
        for (; *text != '\0'; ++text) {
            codes.push_back(keys::character(*text));
        }
    }
    Keys(std::string text) : Keys(text.c_str()) {}
    // A single code, such as keys::left or a raw value like 0x0300, counts as one key.
    Keys(uint16_t key) : codes{key} {}
};

// Repeats the codes of `what` count times. For example, times(3, "ab") gives six codes, and a
// count of zero or less gives none.
Keys times(int count, Keys what) {
    // Keys has no default constructor, so the empty braces select the list constructor with no
    // parts, and `all` starts with no codes.
    Keys all{};
    for (int i = 0; i < count; ++i) {
        all.codes.insert(all.codes.end(), what.codes.begin(), what.codes.end());
    }
    return all;
}

// One answer line typed at the prompt on the top row of a cleared screen.
struct Typed {
    FakeScreen screen;
    ScriptedKeyboard keyboard;
    // Declared after screen so that the teletype is built on a screen that is already constructed.
    // Members are initialised in declaration order.
    Teletype tty{screen};
    AnswerLine line;
    Step step = Step::go_on;
    uint8_t cursor_col_at_end = 0; // where the cursor stood when the last key was read

    // The screen gets its width before the body runs, and the script must be in place before
    // edit_answer_line reads its first key.
    explicit Typed(const Keys& script, uint8_t columns = 80) : screen(columns) {
        tty.clear();
        keyboard.script = script.codes;
        keyboard.before_read = [this](size_t) { cursor_col_at_end = screen.cursor_col; };
        // The prompt fills columns 0 and 1, which is why the tests expect the cursor at column 2
        // plus its index in the line.
        tty.write("? ");
        step = edit_answer_line(tty, keyboard, line);
    }
};

// One scripted edit with its expected result. Beeps counts the keys the fake screen recorded as
// refused.
struct EditCase {
    const char* name;
    Keys script;      // RETURN is added at the end
    std::string line; // the line handed back
    uint8_t cursor;   // the cursor's index in the line when RETURN is pressed
    int beeps;
};

// Tab stops fall every eight characters of the line. "ab" plus tab pads to index 8, so "c" lands
// there and the cursor ends at 9. A line holds at most 255 characters: after 250 x's a tab adds
// only five blanks, while a 256th character, an overwrite on a full line, or a tab on a full line
// each beep once. Insert mode, set by ins, is turned off by ins again, left, right, end, esc and
// ctrl-end, but not by typing, backspace or del.
const EditCase edit_cases[] = {
    {"typing", {"abc"}, "abc", 3, 0},
    {"overwrite", {"abcd", keys::left, keys::left, "X"}, "abXd", 3, 0},
    {"overwrite past the end", {"abcd", keys::left, "XYZ"}, "abcXYZ", 6, 0},
    {"insert", {"abcd", keys::left, keys::left, keys::ins, "XY"}, "abXYcd", 4, 0},
    {"insert twice toggles off",
     {"abcd", keys::left, keys::left, keys::ins, keys::ins, "X"},
     "abXd",
     3,
     0},
    {"insert off by left", {"abcd", keys::left, keys::ins, keys::left, "X"}, "abXd", 3, 0},
    {"insert off by right",
     {"abcd", keys::left, keys::left, keys::left, keys::ins, keys::right, "X"},
     "abXd",
     3,
     0},
    {"insert off by end",
     {"abcd", keys::left, keys::left, keys::ins, keys::end, keys::left, "X"},
     "abcX",
     4,
     0},
    {"insert off by esc",
     {"abcd", keys::ins, keys::esc, "xyz", keys::left, keys::left, "Q"},
     "xQz",
     2,
     0},
    {"insert off by ctrl-end",
     {"abcd", keys::left, keys::left, keys::ins, keys::ctrl_end, keys::left, "X"},
     "aX",
     2,
     0},
    {"insert stays on while typing and deleting",
     {"abcd", keys::left, keys::left, keys::ins, "X", keys::backspace, keys::del, "YZ"},
     "abYZd",
     4,
     0},
    {"backspace", {"abc", keys::backspace}, "ab", 2, 0},
    {"backspace inside", {"abc", keys::left, keys::backspace}, "ac", 1, 0},
    {"backspace at the start",
     {"abc", keys::left, keys::left, keys::left, keys::backspace},
     "abc",
     0,
     0},
    {"del", {"abc", keys::left, keys::left, keys::del}, "ac", 1, 0},
    {"del at the end", {"abc", keys::del}, "abc", 3, 0},
    {"left stops at the start", {"ab", keys::left, keys::left, keys::left, "X"}, "Xb", 1, 0},
    {"right stops at the end", {"ab", keys::right, "c"}, "abc", 3, 0},
    {"end", {"abc", keys::left, keys::left, keys::left, keys::end, "d"}, "abcd", 4, 0},
    {"ctrl-end", {"abcdef", keys::left, keys::left, keys::left, keys::ctrl_end}, "abc", 3, 0},
    {"esc", {"abc", keys::left, keys::esc, "d"}, "d", 1, 0},
    {"tab from the start", {keys::tab}, "        ", 8, 0},
    {"tab to the next stop", {"ab", keys::tab, "c"}, "ab      c", 9, 0},
    {"tab on a stop", {"abcdefgh", keys::tab, "i"}, "abcdefgh        i", 17, 0},
    {"tab inserts inside", {"abcd", keys::left, keys::left, keys::tab, "X"}, "ab      Xd", 9, 0},
    {"return anywhere", {"abc", keys::left, keys::left}, "abc", 1, 0},
    {"keys without a character beep",
     {"ab", keys::up, keys::down, keys::home, keys::ctrl_home, keys::ctrl_left, keys::ctrl_right,
      keys::f1, keys::f10, 0x0300, "c"},
     "abc",
     3,
     9},
    {"control characters only beep",
     {"a", 0x1E01, 0x260C, 0x180F, 0x310E, 0x1312, 0x1C0A, 0x2C1A, 0x0C1F, "b"},
     "ab",
     2,
     8},
    {"control characters keep their editing keys", {"abc", 0x2308, 0x1709, "d"}, "ab      d", 9, 0},
    {"characters from 80h are typed",
     {"a", 0x0082, 0x00E0, 0x00FF, 0x007F},
     "a\x82\xE0\xFF\x7F",
     5,
     0},
    {"a 256th character beeps", {times(255, "x"), "y"}, std::string(255, 'x'), 255, 1},
    {"a full line beeps in overwrite",
     {times(255, "x"), keys::left, "y"},
     std::string(255, 'x'),
     254,
     1},
    {"a full line refuses a tab", {times(255, "x"), keys::tab}, std::string(255, 'x'), 255, 1},
    {"a tab near the end fills up",
     {times(250, "x"), keys::tab},
     std::string(250, 'x') + "     ",
     255,
     0},
};

// RETURN is appended to each case. The screen is checked only for lines under 78 characters, which
// together with the two-character prompt fit on one 80-column row.
TEST(AnswerLine, EditingKeys) {
    for (const EditCase& c : edit_cases) {
        Keys script{c.script, keys::enter};
        Typed typed(script);
        EXPECT_EQ(typed.step, Step::go_on) << c.name;
        EXPECT_TRUE(typed.keyboard.all_read()) << c.name;
        EXPECT_EQ(typed.line.text(), c.line) << c.name;
        EXPECT_EQ(typed.screen.beeps, c.beeps) << c.name;
        if (c.line.size() < 78) {
            // The screen shows the line as it stands, nothing left over.
            std::string shown = "? " + c.line;
            // Trailing blanks are trimmed to match the fake's text. For example, a line of eight
            // tab blanks is expected to show as just "?".
            shown.erase(shown.find_last_not_of(' ') + 1);
            EXPECT_EQ(typed.screen.text(), shown + "\n") << c.name;
            EXPECT_EQ(typed.cursor_col_at_end, 2 + c.cursor) << c.name;
            // After RETURN the cursor must stand at the start of the row below, whatever its
            // position in the line.
            EXPECT_EQ(typed.screen.cursor_row, 1) << c.name;
            EXPECT_EQ(typed.screen.cursor_col, 0) << c.name;
        }
    }
}

// The first line turns insert on and then ends. The second line starts empty and in overwrite
// mode, so "X" typed after two lefts replaces the 'b' of "abc", giving "aXc". The reused line
// object no longer holds "ab".
TEST(AnswerLine, EveryLineStartsEmptyInOverwriteMode) {
    FakeScreen screen;
    ScriptedKeyboard keyboard;
    Teletype tty(screen);
    tty.clear();
    keyboard.key(keys::ins).line("ab").type("abc").key(keys::left).key(keys::left).line("X");
    AnswerLine line;
    ASSERT_EQ(edit_answer_line(tty, keyboard, line), Step::go_on);
    EXPECT_EQ(line.text(), "ab");
    ASSERT_EQ(edit_answer_line(tty, keyboard, line), Step::go_on);
    EXPECT_EQ(line.text(), "aXc");
    EXPECT_TRUE(keyboard.all_read());
}

// The stop key is the sixth key, so next == 6 shows that nothing after it was read. *Break* goes
// on the row below the line, even though the cursor stood inside it.
TEST(AnswerLine, CtrlCAndCtrlBreakStopWithBreakOnTheLineBelow) {
    for (uint16_t stop_key : {keys::ctrl_c, keys::ctrl_break}) {
        Typed typed({"abc", keys::left, keys::left, stop_key, "never read"});
        EXPECT_EQ(typed.step, Step::stopped) << stop_key;
        EXPECT_EQ(typed.keyboard.next, 6u) << stop_key;
        EXPECT_EQ(typed.screen.text(), "? abc\n*Break*\n") << stop_key;
        EXPECT_EQ(typed.screen.cursor_row, 2);
        EXPECT_EQ(typed.screen.cursor_col, 0);
    }
}

// On 40 columns, "? " plus 60 letters fills 62 cells, so the line spans two rows from the bottom
// row 24. Wrapping scrolls once and RETURN scrolls again, leaving the line on rows 22 and 23 and
// the cursor on row 24. writes_outside stays 0, meaning nothing was written past the screen.
TEST(AnswerLine, WrapsPastTheRightEdgeAndScrollsAtTheBottom) {
    FakeScreen screen(40);
    ScriptedKeyboard keyboard;
    Teletype tty(screen);
    tty.clear();
    tty.move_to(24, 0);
    tty.write("? ");
    std::string typed;
    for (int i = 0; i < 60; ++i) {
        typed += static_cast<char>('a' + i % 26);
    }
    keyboard.type(typed).key(keys::enter);
    AnswerLine line;
    ASSERT_EQ(edit_answer_line(tty, keyboard, line), Step::go_on);
    EXPECT_EQ(line.text(), typed);
    // The line took rows 24 and 25, then RETURN moved below it.
    EXPECT_EQ(screen.scrolls, 2);
    EXPECT_EQ(screen.row_text(22), "? " + typed.substr(0, 38));
    EXPECT_EQ(screen.row_text(23), typed.substr(38));
    EXPECT_EQ(screen.row_text(24), "");
    EXPECT_EQ(screen.cursor_row, 24);
    EXPECT_EQ(screen.cursor_col, 0);
    EXPECT_EQ(screen.writes_outside, 0);
}

// Forty-five z's put "? " plus 38 on row 0 and 7 on row 1. Ten backspaces leave 35, which fit on
// row 0, so row 1 must be blanked again.
TEST(AnswerLine, DeletingAcrossTheEdgeClearsTheCellsLeftBehind) {
    Keys script{times(45, "z"), times(10, keys::backspace), keys::enter};
    Typed typed(script, 40);
    EXPECT_EQ(typed.line.text(), std::string(35, 'z'));
    EXPECT_EQ(typed.screen.row_text(0), "? " + std::string(35, 'z'));
    EXPECT_EQ(typed.screen.row_text(1), "");
    EXPECT_EQ(typed.screen.cursor_row, 1);
}

// "? " plus 78 characters fills exactly 80 cells. RETURN must then put the cursor on row 1, not
// skip an empty row 2.
TEST(AnswerLine, ALineThatFillsItsRowsLeavesNoEmptyRowBehind) {
    Keys script{times(78, "w"), keys::enter};
    Typed typed(script);
    EXPECT_EQ(typed.screen.row_text(0), "? " + std::string(78, 'w'));
    EXPECT_EQ(typed.screen.cursor_row, 1);
    EXPECT_EQ(typed.screen.cursor_col, 0);
}

// "SAVE,ALL" holds two items and "\"a\" b" has text after its closing quote, so each is answered
// with "?Redo from start" and asked again. The quoted third answer is taken whole, comma included.
TEST(ReadAnswer, AsksAgainUntilTheLineHoldsOneItem) {
    FakeScreen screen;
    ScriptedKeyboard keyboard;
    Teletype tty(screen);
    tty.clear();
    keyboard.line("SAVE,ALL").line("\"a\" b").line("  \"SAVE,ALL\"  ");
    AnswerText answer;
    ASSERT_EQ(read_answer(tty, keyboard, answer), Step::go_on);
    EXPECT_EQ(answer.text(), "SAVE,ALL");
    EXPECT_EQ(screen.text(), "? SAVE,ALL\n"
                             "?Redo from start\n"
                             "? \"a\" b\n"
                             "?Redo from start\n"
                             "?   \"SAVE,ALL\"\n");
    EXPECT_EQ(screen.cursor_row, 5);
    EXPECT_EQ(screen.cursor_col, 0);
    EXPECT_TRUE(keyboard.all_read());
}

// "ABC" is no number, and "1,2" is two items, so each gets a plain redo. "1E39" and "&H10000"
// print Overflow before the redo. " 2.5 " is accepted: 0xA00000 times 2^-22 equals 2.5.
TEST(ReadNumber, RefusesWordsAndOverflowsThenTakesANumber) {
    FakeScreen screen;
    ScriptedKeyboard keyboard;
    Teletype tty(screen);
    tty.clear();
    keyboard.line("ABC").line("1E39").line("&H10000").line("1,2").line(" 2.5 ");
    Single number;
    ASSERT_EQ(read_number(tty, keyboard, number), Step::go_on);
    EXPECT_EQ(number.significand, 0xA00000u);
    EXPECT_EQ(number.exponent, -22);
    EXPECT_EQ(screen.text(), "? ABC\n"
                             "?Redo from start\n"
                             "? 1E39\n"
                             "Overflow\n"
                             "?Redo from start\n"
                             "? &H10000\n"
                             "Overflow\n"
                             "?Redo from start\n"
                             "? 1,2\n"
                             "?Redo from start\n"
                             "?  2.5\n");
    EXPECT_TRUE(keyboard.all_read());
}

// A break during a retry ends the read as stopped, with *Break* under the partial answer and no
// further prompt.
TEST(ReadNumber, BreakStopsWithoutAnAnswer) {
    FakeScreen screen;
    ScriptedKeyboard keyboard;
    Teletype tty(screen);
    tty.clear();
    keyboard.line("X").type("12").key(keys::ctrl_c);
    Single number;
    EXPECT_EQ(read_number(tty, keyboard, number), Step::stopped);
    EXPECT_EQ(screen.text(), "? X\n?Redo from start\n? 12\n*Break*\n");
}

} // namespace
