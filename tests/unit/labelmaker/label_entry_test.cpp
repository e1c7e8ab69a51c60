/*
 * Tests enter_title_and_labels, which asks for a title and then a first and a second label for
 * each of ten function keys. Each key gets one cleared screen, and its second prompt appears below
 * the first answer. Entry records the screen before every key read. screen_at_answer finds the
 * first key of a given answer line by counting RETURNs, so tests can compare the whole screen at
 * any prompt. Checks cover labels stored padded to seven characters, refusals of long or malformed
 * answers, a 40-column screen, a second entry replacing the first, and stopping on break.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "labelmaker/label_entry.h"
#include "tests/support/labelmaker_fakes.h"

namespace {

using label_test::FakeScreen;
using label_test::ScriptedKeyboard;
namespace keys = label_test::keys;

// The title screen ends with an empty row before the "?" prompt.
const char* const title_screen =
    "      INPUT THE NAME OF THE PROGRAM FOR WHICH YOU ARE CREATING THE\n"
    "      OVERLAY.  THIS NAME WILL APPEAR AT THE BOTTOM AND WILL\n"
    "      FUNCTION AS ITS TITLE.\n"
    "            (IT MUST CONTAIN FEWER THAN 13 LETTERS/SPACES)\n"
    "\n";

// The screen above the first label prompt for a given key.
std::string label_screen_top(int key) {
    return "                FUNCTION KEY LABEL MAKER\n"
           "\n\n\n"
           "EACH FUNCTION KEY MAY HAVE TWO LABELS\n"
           " EACH LABEL MUST BE SEVEN LETTERS OR FEWER\n"
           "\n\n"
           "INPUT THE FIRST LABEL FOR F-KEY " +
           std::to_string(key) + "\n";
}

// The second prompt follows an empty row under the first answer.
std::string second_prompt(int key) {
    return "\nINPUT THE SECOND LABEL FOR F-KEY " + std::to_string(key) + "\n";
}

// Runs the entry with the screens captured at every key read.
struct Entry {
    FakeScreen screen;
    ScriptedKeyboard keyboard;
    Teletype tty{screen};
    LabelSet labels;
    std::vector<std::string> screens; // the screen when each key was read
    Step step = Step::go_on;

    Entry() {
        keyboard.before_read = [this](size_t) { screens.push_back(screen.text()); };
    }
    // Resets the recorded screens and the script position, but not the labels, so one Entry can
    // run a second script over the results of the first.
    void run() {
        screens.clear();
        keyboard.next = 0;
        step = enter_title_and_labels(tty, keyboard, labels);
    }
    // The screen at the first key of answer line number `line` (from 0).
    std::string screen_at_answer(size_t line) const {
        size_t index = 0;
        for (size_t key = 0; key < keyboard.script.size() && line > 0; ++key) {
            if (keyboard.script[key] == keys::enter) {
                --line;
            }
            index = key + 1;
        }
        return screens.at(index);
    }
};

// Copies every stored character of a label, padding included.
std::string stored(const Label& label) {
    return std::string(label.begin(), label.end());
}

// A title and twenty labels: F<k> gets "A<k>" and "b<k>".
void type_all(ScriptedKeyboard& keyboard, std::string_view title) {
    keyboard.line(title);
    for (int key = 1; key <= 10; ++key) {
        keyboard.line("A" + std::to_string(key)).line("b" + std::to_string(key));
    }
}

// Labels are padded with blanks to seven characters, so "A10" is stored followed by four blanks.
// The 11 clears are the title screen plus one screen per key.
TEST(EnterTitleAndLabels, ShowsEveryScreenAndStoresPaddedLabels) {
    Entry entry;
    type_all(entry.keyboard, "My Editor");
    entry.run();
    ASSERT_EQ(entry.step, Step::go_on);
    EXPECT_TRUE(entry.keyboard.all_read());
    EXPECT_EQ(entry.labels.title(), "My Editor");
    for (int key = 1; key <= 10; ++key) {
        std::string number = std::to_string(key);
        EXPECT_EQ(stored(entry.labels.first_label[key - 1]),
                  "A" + number + std::string(6 - number.size(), ' '));
        EXPECT_EQ(stored(entry.labels.second_label[key - 1]),
                  "b" + number + std::string(6 - number.size(), ' '));
        // Each key's screen, at its first and its second answer.
        std::string top = label_screen_top(key);
        // Answer 2k-1 is the first label of key k and answer 2k is its second.
        EXPECT_EQ(entry.screen_at_answer(2 * key - 1), top + "?\n") << key;
        EXPECT_EQ(entry.screen_at_answer(2 * key),
                  top + "? A" + number + "\n" + second_prompt(key) + "?\n")
            << key;
    }
    EXPECT_EQ(entry.screens.front(), std::string(title_screen) + "?\n");
    EXPECT_EQ(entry.screen.clears, 11);
}

// Only the title is scripted, so the run ends stopped at the first label prompt. A 42-character
// line wraps, leaving "ER" on the next row, and the title screen's longer lines wrap the same way.
TEST(EnterTitleAndLabels, OnFortyColumnsOnlyLongerLinesContinueOnTheNextRow) {
    FakeScreen screen(40);
    ScriptedKeyboard keyboard;
    std::vector<std::string> screens;
    keyboard.before_read = [&](size_t) { screens.push_back(screen.text()); };
    keyboard.line("");
    Teletype tty(screen);
    LabelSet labels;
    EXPECT_EQ(enter_title_and_labels(tty, keyboard, labels), Step::stopped);
    // The heading is exactly 40 characters: one row, then the three empty rows.
    EXPECT_EQ(screens.back(), "                FUNCTION KEY LABEL MAKER\n"
                              "\n\n\n"
                              "EACH FUNCTION KEY MAY HAVE TWO LABELS\n"
                              " EACH LABEL MUST BE SEVEN LETTERS OR FEW\n"
                              "ER\n"
                              "\n\n"
                              "INPUT THE FIRST LABEL FOR F-KEY 1\n"
                              "?\n");
    EXPECT_EQ(screens.front(), "      INPUT THE NAME OF THE PROGRAM FOR\n"
                               "WHICH YOU ARE CREATING THE\n"
                               "      OVERLAY.  THIS NAME WILL APPEAR AT\n"
                               " THE BOTTOM AND WILL\n"
                               "      FUNCTION AS ITS TITLE.\n"
                               "            (IT MUST CONTAIN FEWER THAN\n"
                               "13 LETTERS/SPACES)\n"
                               "\n"
                               "?\n");
}

// "ABCDEFGHIJKLM" has 13 letters, and the quoted answer keeps its trailing blank, making 13. Both
// are refused, and the size rule line is shown again. Blanks around an unquoted answer are
// trimmed, leaving 12, which is accepted.
TEST(EnterTitleAndLabels, TheTitleHoldsTwelveCharactersAtMost) {
    Entry entry;
    entry.keyboard.line("ABCDEFGHIJKLM").line("\"ABCDEFGHIJKL \"").line("  abcdefghijkl  ");
    entry.keyboard.key(keys::ctrl_c);
    entry.run();
    EXPECT_EQ(entry.step, Step::stopped);
    EXPECT_EQ(entry.labels.title(), "abcdefghijkl");
    const std::string rule = "            (IT MUST CONTAIN FEWER THAN 13 LETTERS/SPACES)\n\n";
    EXPECT_EQ(entry.screen_at_answer(2), std::string(title_screen) + "? ABCDEFGHIJKLM\n" + rule +
                                             "? \"ABCDEFGHIJKL \"\n" + rule + "?\n");
    EXPECT_EQ(entry.screen.text(), label_screen_top(1) + "?\n*Break*\n");
}

// Only the last answer in each list is accepted. The screen field covers the rows below the key's
// prompt at the last RETURN.
struct LimitCase {
    const char* name;
    std::vector<std::string> first_answers;  // only the last is accepted
    std::vector<std::string> second_answers; // likewise
    std::string first_label;
    std::string second_label;
    std::string screen; // below the prompt row, when the last RETURN is pressed
};

// The first label may hold 7 characters and the second 5. The second refusal also repeats the
// second prompt, as the table shows.
const std::string first_refusal = "THAT'S TOO MANY LETTERS...7 ONLY PLEASE\n";
const std::string second_refusal = "THAT'S TOO MANY LETTERS...5 ONLY PLEASE\n";

// A second label of five characters is still stored padded to seven. A quoted "  SAVE  " counts
// its blanks and is refused at 8 characters. A quoted "S,A" keeps its comma. An answer of several
// items gets "?Redo from start" before any length check.
const LimitCase limit_cases[] = {
    {"longest labels",
     {"SEVENCH"},
     {"FIVEC"},
     "SEVENCH",
     "FIVEC  ",
     "? SEVENCH\n" + second_prompt(1) + "? FIVEC\n"},
    {"empty labels", {""}, {""}, "       ", "       ", "?\n" + second_prompt(1) + "?\n"},
    {"blanks around a word",
     {"  SAVE  "},
     {"  LOAD  "},
     "SAVE   ",
     "LOAD   ",
     "?   SAVE\n" + second_prompt(1) + "?   LOAD\n"},
    {"lower case kept",
     {"index"},
     {"help"},
     "index  ",
     "help   ",
     "? index\n" + second_prompt(1) + "? help\n"},
    {"first label too long",
     {"EIGHTCHR", "\"  SAVE  \"", "SAVE"},
     {"x"},
     "SAVE   ",
     "x      ",
     "? EIGHTCHR\n" + first_refusal + "? \"  SAVE  \"\n" + first_refusal + "? SAVE\n" +
         second_prompt(1) + "? x\n"},
    {"second label too long",
     {"a"},
     {"SIXCHR", "\"SAVE,ALL\"", "\"S,A\""},
     "a      ",
     "S,A    ",
     "? a\n" + second_prompt(1) + "? SIXCHR\n" + second_refusal + second_prompt(1) +
         "? \"SAVE,ALL\"\n" + second_refusal + second_prompt(1) + "? \"S,A\"\n"},
    {"redo comes before the length",
     {"SAVE,ALL", "SAVE"},
     {"A,B,CDEFGH", "B"},
     "SAVE   ",
     "B      ",
     "? SAVE,ALL\n?Redo from start\n? SAVE\n" + second_prompt(1) +
         "? A,B,CDEFGH\n?Redo from start\n? B\n"},
};

// The script holds the title, the first answers and the second answers, then a break at F2's first
// prompt.
TEST(EnterTitleAndLabels, LabelLimitsAndRefusals) {
    for (const LimitCase& c : limit_cases) {
        Entry entry;
        entry.keyboard.line("T");
        for (const std::string& answer : c.first_answers) {
            entry.keyboard.line(answer);
        }
        for (const std::string& answer : c.second_answers) {
            entry.keyboard.line(answer);
        }
        // F2's first answer ends the run.
        entry.keyboard.key(keys::ctrl_c);
        entry.run();
        EXPECT_EQ(entry.step, Step::stopped) << c.name;
        EXPECT_TRUE(entry.keyboard.all_read()) << c.name;
        EXPECT_EQ(stored(entry.labels.first_label[0]), c.first_label) << c.name;
        EXPECT_EQ(stored(entry.labels.second_label[0]), c.second_label) << c.name;
        // The script's last key is the break, so the key before it is the last RETURN.
        const std::string& at_last_return = entry.screens.at(entry.keyboard.script.size() - 2);
        EXPECT_EQ(at_last_return, label_screen_top(1) + c.screen) << c.name;
    }
}

// The second run answers every prompt empty except answer 4, the first label of F3. Empty answers
// store seven blanks and the title becomes empty, so nothing from the first entry survives.
TEST(EnterTitleAndLabels, ANewEntryReplacesEverything) {
    Entry entry;
    type_all(entry.keyboard, "FIRST");
    entry.run();
    ASSERT_EQ(entry.step, Step::go_on);
    entry.keyboard.script.clear();
    entry.keyboard.line("");
    for (int answer = 0; answer < 20; ++answer) {
        entry.keyboard.line(answer == 4 ? "new" : "");
    }
    entry.run();
    ASSERT_EQ(entry.step, Step::go_on);
    EXPECT_TRUE(entry.keyboard.all_read());
    EXPECT_EQ(entry.labels.title(), "");
    for (int key = 0; key < 10; ++key) {
        EXPECT_EQ(stored(entry.labels.first_label[key]), key == 2 ? "new    " : "       ") << key;
        EXPECT_EQ(stored(entry.labels.second_label[key]), "       ") << key;
    }
}

// A break during the second label stops the entry with *Break* under the partial answer.
TEST(EnterTitleAndLabels, BreakStopsTheEntry) {
    for (uint16_t stop_key : {keys::ctrl_c, keys::ctrl_break}) {
        Entry entry;
        entry.keyboard.line("T").line("ONE").type("TW").key(stop_key);
        entry.run();
        EXPECT_EQ(entry.step, Step::stopped);
        EXPECT_EQ(entry.screen.text(),
                  label_screen_top(1) + "? ONE\n" + second_prompt(1) + "? TW\n*Break*\n");
    }
}

} // namespace
