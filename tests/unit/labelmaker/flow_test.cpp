/*
 * Runs the whole program through fkeylabel_main against a fake screen, a scripted keyboard and a
 * fake printer. It checks the order directions, then title and label entry, then printer prompt,
 * printing and menu. It also checks how break, printer faults and menu answers end a run. Session
 * records the screen text and the printed byte count before every key read, so a test can see what
 * was shown when any key was taken and whether printing had begun. Copies are counted by the
 * border line, which each copy prints twice.
 */
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "labelmaker/fkeylabel.h"
#include "labelmaker/label_entry.h"
#include "tests/support/labelmaker_fakes.h"

namespace {

using label_test::FakePrinter;
using label_test::FakeScreen;
using label_test::ScriptedKeyboard;
namespace keys = label_test::keys;

// A fixed screen as the fake shows it: each row ended by a line break.
std::string shown(std::span<const std::string_view> rows) {
    // Joins the rows, ending each with a line break, to match how the fake screen reports its
    // text.
    std::string text;
    for (std::string_view row : rows) {
        text.append(row).append("\n");
    }
    return text;
}

// Built once from the program's own fixed screens and compared whole against the recorded screens.
const std::string directions_text = shown(directions_screen);
const std::string printer_prompt_text = shown(printer_prompt_screen);
const std::string menu_text = shown(menu_screen);
// Printed text ends in carriage return and line feed. This border is what copies() counts.
const std::string border_line = " ------------------------- \r\n";

// The whole program against the fakes; the screen, the printed byte count
// and the cursor are kept at every key read.
struct Session {
    FakeScreen screen;
    ScriptedKeyboard keyboard;
    FakePrinter printer;
    std::vector<std::string> screens;
    std::vector<size_t> printed;
    // Holds -1 until start returns, so a run that never started can be told apart.
    int status = -1;

    Session() {
        // Runs before each key is read, so screens[i] and printed[i] describe the moment key i was
        // taken.
        keyboard.before_read = [this](size_t) {
            screens.push_back(screen.text());
            printed.push_back(printer.bytes.size());
        };
    }
    void start() { status = fkeylabel_main(screen, keyboard, printer); }

    // Each copy prints the border twice, so for example four matches mean two copies.
    [[nodiscard]] size_t copies() const { return count(border_line) / 2; }
    [[nodiscard]] size_t count(const std::string& text) const {
        size_t found = 0;
        // Searching again from one past each match also counts overlapping matches.
        for (size_t at = printer.bytes.find(text); at != std::string::npos;
             at = printer.bytes.find(text, at + 1)) {
            ++found;
        }
        return found;
    }
    // Counts the runs of consecutive reads that show title_rule, adding one only at the first read
    // of each run, so a title screen kept through several keys counts once.
    [[nodiscard]] size_t title_screens() const {
        size_t shown = 0;
        for (size_t i = 0; i < screens.size(); ++i) {
            bool first_key_of_title =
                screens[i].find(title_rule) != std::string::npos &&
                (i == 0 || screens[i - 1].find(title_rule) == std::string::npos);
            shown += first_key_of_title ? 1 : 0;
        }
        return shown;
    }
};

// A title and twenty labels, all answered at once.
void enter_all(ScriptedKeyboard& keyboard, const std::string& title) {
    // Twenty-one answer lines: the title, then twenty labels alternating "ON" and "off".
    keyboard.line(title);
    for (int answer = 0; answer < 20; ++answer) {
        keyboard.line(answer % 2 == 0 ? "ON" : "off");
    }
}

// Directions, entry, printer prompt: the menu comes next.
void up_to_menu(ScriptedKeyboard& keyboard) {
    // F1 ends the wait at the directions and the space ends the wait at the printer prompt. After
    // that the next read is the menu answer.
    keyboard.key(keys::f1);
    enter_all(keyboard, "FIRST");
    keyboard.key(keys::character(' '));
}

TEST(Flow, StartsInTextModeAndShowsTheDirections) {
    Session run;
    up_to_menu(run.keyboard);
    run.keyboard.line("3");
    run.start();
    EXPECT_EQ(run.status, 0);
    // The run must set text mode and initialise the printer exactly once each.
    EXPECT_EQ(run.screen.text_mode_sets, 1);
    EXPECT_EQ(run.printer.initialisations, 1);
    EXPECT_EQ(run.screens.at(0), directions_text);
    EXPECT_TRUE(run.keyboard.all_read());
}

TEST(Flow, TheDirectionsWaitLeavesTheCursorBelowTheLastLine) {
    Session run;
    size_t row = 99;
    // Replaces the recording hook and keeps only the first read's cursor, at the directions wait.
    // 99 works as a sentinel because a real result is a multiple of 100 plus a column.
    run.keyboard.before_read = [&](size_t) {
        if (row == 99) {
            row = run.screen.cursor_row * 100u + run.screen.cursor_col;
        }
    };
    run.start();
    EXPECT_EQ(row, 2000u); // row 21, column 1 as the user counts them
}

TEST(Flow, AnyKeystrokeEndsAKeyWait) {
    // Each key is used twice: once to end the directions wait and once to end the printer prompt
    // wait.
    for (uint16_t key : {keys::f1, keys::up, keys::ctrl_break, keys::ctrl_c, keys::enter,
                         keys::character('x'), keys::esc}) {
        Session run;
        run.keyboard.key(key);
        enter_all(run.keyboard, "T");
        run.keyboard.key(key).line("3");
        run.start();
        EXPECT_EQ(run.status, 0) << key;
        EXPECT_EQ(run.copies(), 1u) << key;
        EXPECT_TRUE(run.keyboard.all_read()) << key;
    }
}

TEST(Flow, PrintsOnlyAfterThePrinterPromptKeyAndKeepsThePromptOnScreen) {
    Session run;
    up_to_menu(run.keyboard);
    run.keyboard.line("3");
    // The fake printer fails with a timeout from byte 50 onward. The run stops with status 1, and
    // 51 bytes are recorded.
    run.printer.fault_from = 50;
    run.printer.fault_status = PrinterPorts::status_timeout;
    run.start();
    EXPECT_EQ(run.status, 1);
    // The printer prompt's key is the last one read.
    size_t prompt_key = run.screens.size() - 1;
    EXPECT_EQ(run.screens.at(prompt_key), printer_prompt_text);
    EXPECT_EQ(run.printed.at(prompt_key), 0u);
    EXPECT_EQ(run.printer.bytes.size(), 51u);
    EXPECT_EQ(run.screen.text(), printer_prompt_text + "Device Timeout\n");
}

TEST(Flow, NoLpt1StopsAtTheFirstPrinting) {
    Session run;
    // With no LPT1 listed, the printer is still initialised once. Nothing is printed, and "Device
    // Unavailable" appears under the prompt.
    run.printer.listed = false;
    up_to_menu(run.keyboard);
    run.start();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.printer.bytes, "");
    EXPECT_EQ(run.printer.initialisations, 1);
    EXPECT_EQ(run.screen.text(), printer_prompt_text + "Device Unavailable\n");
    EXPECT_TRUE(run.keyboard.all_read());
}

// A break while typing the title must end the run with status 1 before any byte reaches the
// printer.
TEST(Flow, BreakDuringEntryStopsBeforeAnyPrinting) {
    Session run;
    run.keyboard.key(keys::f1).type("TITLE").key(keys::ctrl_break);
    run.start();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.printer.bytes, "");
    EXPECT_NE(run.screen.text().find("? TITLE\n*Break*\n"), std::string::npos);
    EXPECT_TRUE(run.keyboard.all_read());
}

enum class End { quit, illegal, overflow };

struct MenuCase {
    const char* answer;
    End end;
    size_t copies;
    size_t title_screens;
};

// After the first copy the menu gets `answer`; choice 1 and 2 go round once
// more and quit at the second menu with 3.
const MenuCase menu_cases[] = {
    {"3", End::quit, 1, 1},
    {"0", End::quit, 1, 1},
    {"4", End::quit, 1, 1},
    {"255", End::quit, 1, 1},
    {"", End::quit, 1, 1},
    {"  ", End::quit, 1, 1},
    {"2.5", End::quit, 1, 1},
    {"-0.4", End::quit, 1, 1},
    {"255.4", End::quit, 1, 1},
    {"&HFF", End::quit, 1, 1},
    {"1", End::quit, 2, 1},
    {"1.4", End::quit, 2, 1},
    {"0.5", End::quit, 2, 1},
    {"2", End::quit, 2, 2},
    {"1.5", End::quit, 2, 2},
    {"2.4999999", End::quit, 1, 1},
    {"-1", End::illegal, 1, 1},
    {"-0.5", End::illegal, 1, 1},
    {"256", End::illegal, 1, 1},
    {"255.5", End::illegal, 1, 1},
    {"32767", End::illegal, 1, 1},
    {"-32768", End::illegal, 1, 1},
    {"&HFFFF", End::illegal, 1, 1},
    {"32768", End::overflow, 1, 1},
    {"32767.5", End::overflow, 1, 1},
    {"-32768.5", End::overflow, 1, 1},
    {"1E10", End::overflow, 1, 1},
    {"-1.701412E38", End::overflow, 1, 1},
};

TEST(Flow, MenuChoices) {
    for (const MenuCase& c : menu_cases) {
        Session run;
        up_to_menu(run.keyboard);
        run.keyboard.line(c.answer);
        // Two title screens means choice 2, so a full second entry is scripted.
        if (c.title_screens == 2) {
            enter_all(run.keyboard, "SECOND");
        }
        // A second copy needs a key at the printer prompt and then a 3 at the next menu to quit.
        if (c.copies == 2) {
            run.keyboard.key(keys::f10).line("3");
        }
        run.start();
        EXPECT_TRUE(run.keyboard.all_read()) << c.answer;
        EXPECT_EQ(run.copies(), c.copies) << c.answer;
        EXPECT_EQ(run.title_screens(), c.title_screens) << c.answer;
        EXPECT_EQ(run.count("SECOND"), c.title_screens == 2 ? 1u : 0u) << c.answer;
        // "FIRST" is printed once for each copy made from the first entry, which is one copy fewer
        // when a second entry replaced it.
        EXPECT_EQ(run.count("FIRST"), c.copies - (c.title_screens - 1)) << c.answer;
        std::string answered = menu_text + "? " + c.answer;
        // Trailing blanks are trimmed, as the fake shows the answer row.
        while (answered.back() == ' ') {
            answered.pop_back();
        }
        switch (c.end) {
        case End::quit:
            EXPECT_EQ(run.status, 0) << c.answer;
            // Quitting leaves an empty screen with the cursor at row 1, column 0.
            EXPECT_EQ(run.screen.text(), "") << c.answer;
            EXPECT_EQ(run.screen.cursor_row, 1) << c.answer;
            EXPECT_EQ(run.screen.cursor_col, 0) << c.answer;
            break;
        case End::illegal:
            EXPECT_EQ(run.status, 1) << c.answer;
            EXPECT_EQ(run.screen.text(), answered + "\nIllegal function call\n") << c.answer;
            break;
        case End::overflow:
            EXPECT_EQ(run.status, 1) << c.answer;
            EXPECT_EQ(run.screen.text(), answered + "\nOverflow\n") << c.answer;
            break;
        }
    }
}

// A menu answer that is no number is not rounded or refused as illegal. It is asked again with a
// bare "?" under the refusal, and the menu stays on screen.
TEST(Flow, AMenuAnswerThatIsNoNumberIsAskedAgainUnderTheMenu) {
    struct Case {
        const char* answer;
        const char* refusal;
    };
    const Case cases[] = {
        {"ABC", "?Redo from start\n"},
        {"1,2", "?Redo from start\n"},
        {"1E39", "Overflow\n?Redo from start\n"},
    };
    for (const Case& c : cases) {
        Session run;
        up_to_menu(run.keyboard);
        run.keyboard.line(c.answer).type("3");
        run.keyboard.key(keys::enter);
        run.start();
        EXPECT_EQ(run.status, 0) << c.answer;
        EXPECT_EQ(run.copies(), 1u) << c.answer;
        // The read before last takes the "3". At that moment the screen shows the refused answer,
        // its refusal and the new empty prompt.
        std::string at_second_answer = run.screens.at(run.screens.size() - 2);
        EXPECT_EQ(at_second_answer, menu_text + "? " + c.answer + "\n" + c.refusal + "?\n")
            << c.answer;
    }
}

// A break at the menu after one copy ends the run with status 1 and leaves *Break* under the
// partial answer.
TEST(Flow, BreakAtTheMenuStops) {
    Session run;
    up_to_menu(run.keyboard);
    run.keyboard.type("1").key(keys::ctrl_c);
    run.start();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.copies(), 1u);
    EXPECT_EQ(run.screen.text(), menu_text + "? 1\n*Break*\n");
}

} // namespace
