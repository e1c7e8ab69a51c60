#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "resident/term/terminal_queries.h"

namespace {

using Kind = TerminalQueries::Answer::Kind;

std::span<const uint8_t> bytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// vrterm's own question, and the terminal's answer to it.
constexpr std::string_view own = "\033[5n";
constexpr std::string_view own_answer = "\033[0n";

// Reads `output` as the relay does, putting vrterm's own question where
// it is due; returns the output with those questions in it.
std::string pass(TerminalQueries& queries, std::string_view output) {
    std::string passed;
    for (;;) {
        const std::size_t read = queries.scan(bytes(output));
        passed += output.substr(0, read);
        output.remove_prefix(read);
        if (queries.question_due()) {
            passed += own;
            queries.asked_own_question();
        } else if (output.empty()) {
            return passed;
        }
    }
}

// What the input side makes of `input`: "a" for each answer found at its
// start, one after another, "o" for vrterm's own, then "k" when the rest
// is keys.
std::string take(TerminalQueries& queries, std::string_view input) {
    std::string found;
    while (!input.empty()) {
        const TerminalQueries::Answer a = queries.answer_at(bytes(input), false);
        if (a.kind != Kind::answer && a.kind != Kind::own) {
            return found + "k";
        }
        found += a.kind == Kind::own ? "o" : "a";
        input.remove_prefix(a.length);
    }
    return found;
}

// The same after the program wrote `output`.
std::string answers(std::string_view output, std::string_view input, bool utf8 = false) {
    TerminalQueries queries(utf8);
    (void)pass(queries, output);
    return take(queries, input);
}

TEST(TerminalQueries, AnAnswerIsTakenOnlyForItsQuestion) {
    const struct {
        std::string_view output;
        std::string_view input;
        std::string_view found;
    } cases[] = {
        // Cursor position: the report that reads as F3 and its modified forms.
        {"\033[1;1H\033[6n", "\033[1;1R", "a"},
        {"\033[6n", "\033[1;5R", "a"},
        {"\x9b"
         "6n",
         "\033[12;40R", "a"}, // 8-bit CSI in the output
        {"\033[6n",
         "\x9b"
         "1;5R",
         "a"},                                           // and in the answer
        {"", "\033[1;5R", "k"},                          // no question: Ctrl-F3
        {"\033[5n", "\033[1;5R", "k"},                   // another question
        {"\033[6n", "\033[1;5R\033[0n\033[1;5R", "aok"}, // vrterm's answer ends it
        {"\033[6n\033[6n", "\033[1;5R\033[1;5R\033[0n", "aao"},
        {"\033[?6n", "\033[?1;5;1R", "a"},
        {"\033[?6n", "\033[1;5R", "a"}, // the page's report without "?"
        {"\033[6x", "\033[1;5R", "k"},
        {"\033[65542n", "\033[1;5R", "k"}, // 65542 is not 6
        {"\033[1;6n", "\033[1;5R", "k"},
        {"\033[6$n", "\033[1;5R", "k"},
        {"\033[6\030n", "\033[1;5R", "k"}, // cancelled
        {"\033[6\rn", "\033[1;5R", "a"},   // a control inside acts apart
        // Attributes and status.
        {"\033[c", "\033[?62;22c", "a"},
        {"\033[0c", "\033[?1;2c", "a"},
        {"\033Z", "\033[?1;2c", "a"},
        {"\033[>c", "\033[>41;351;0c", "a"},
        {"\033[>c", "\033[?1;2c", "k"},
        {"\033[=c", "\033P!|00000000\033\\", "a"},
        {"\033[>q", "\033P>|xterm(351)\033\\", "a"},
        {"\033[5n", "\033[0n\033[0n\033[0n", "aok"}, // the program's, then vrterm's
        {"\033[?15n", "\033[?13n", "a"},
        // Window reports, titles and colours.
        {"\033[18t", "\033[8;25;80t", "a"},
        {"\033[14;2t", "\033[4;400;640t", "a"},
        {"\033[22;0t", "\033[8;25;80t", "k"}, // pushes the title: no answer
        {"\033[21t", "\033]lmy title\033\\", "a"},
        {"\033[20t", "\033]Lx\a", "a"},
        {"\033]11;?\a", "\033]11;rgb:0000/0000/0000\033\\", "a"},
        {"\033]11;?\033\\",
         "\x9d"
         "11;rgb:0/0/0\x9c",
         "a"},
        {"\033]10;?;?\a", "\033]10;rgb:f/f/f\a\033]11;rgb:0/0/0\a", "aa"},
        {"\033]4;1;?\a", "\033]4;1;rgb:cd/0/0\a", "a"},
        {"\033]52;c;?\a", "\033]52;c;aGVsbG8=\a", "a"},
        {"\033]2;?x\a", "\033]2;x\a", "k"}, // a title, no question
        {"\033]11;?\030", "\033]11;rgb:0/0/0\a", "k"},
        {"\033]11;?\a", "\033]x;rgb:0/0/0\a", "k"}, // not an answer's opening
        // Modes and settings.
        {"\033[?1$p", "\033[?1;2$y", "a"},
        {"\033[4$p", "\033[4;2$y", "a"},
        {"\033[4$p", "\033[?4;2$y", "k"},
        {"\033P$qm\033\\", "\033P1$r0m\033\\", "a"},
        {"\033P+q6b6431\033\\", "\033P1+r6b6431=1b4f50\033\\", "a"},
        {"\033P+q6b6431\030", "\033P1+r6b6431\033\\", "k"},
        {"\033[2$w", "\033P2$u\033\\", "a"},
        // Strings that ask nothing, and questions hidden inside strings.
        {"\033_\033[6n", "\033[1;5R", "a"}, // Esc ends the string: then a question
        {"\033_x\033\\\033[6n", "\033[1;5R", "a"},
        {"\033]0;\033[6n\a", "\033[1;5R", "a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(answers(c.output, c.input), c.found)
            << testing::PrintToString(std::string(c.output)) << " then "
            << testing::PrintToString(std::string(c.input));
    }
}

TEST(TerminalQueries, VrtermsOwnAnswerEndsWhatIsOwedAndNothingElseDoes) {
    const struct {
        std::string_view output;
        std::string_view passed; // the output with vrterm's question in it
        std::string_view input;
        std::string_view found;
    } cases[] = {
        // Asked once after the program's questions, where they end.
        {"ab\033[6ncd", "ab\033[6n\033[5ncd", "\033[1;5R\033[0n\033[1;5R", "aok"},
        {"\033]11;?\033\\x", "\033]11;?\033\\\033[5nx", "\033]11;rgb:0/0/0\a\033[0n", "ao"},
        // Nothing asked: no question of vrterm's, nothing owed.
        {"ab\033[1;5Hcd\033[?1h", "ab\033[1;5Hcd\033[?1h", "\033[1;5R", "k"},
        // Asked while vrterm's question is on its way: still owed after its
        // answer, and asked again then.
        {"\033[6n\033[6n\033[6n", "\033[6n\033[5n\033[6n\033[6n",
         "\033[1;5R\033[0n\033[1;5R\033[1;5R", "aoaa"},
        {"\033[6n\033]10;?\a", "\033[6n\033[5n\033]10;?\a",
         "\033[1;5R\033[0n\033]10;rgb:1/1/1\a\033[1;5R", "aoak"},
        // The program's own status questions, before and after vrterm's, are
        // told from it by their order.
        {"\033[5n\033[6n\033[5n", "\033[5n\033[5n\033[6n\033[5n",
         "\033[0n\033[0n\033[1;5R\033[0n\033[0n", "aoaak"},
        // ESC Z, whether the terminal answers it or not, leaves vrterm's
        // answer its own.
        {"\033Z", "\033Z\033[5n", "\033[?1;2c\033[0n\033[?1;2c", "aok"},
        {"\033Z", "\033Z\033[5n", "\033[0n\033[?1;2c", "ok"},
    };
    for (const auto& c : cases) {
        TerminalQueries queries;
        const std::string passed = pass(queries, c.output);
        EXPECT_EQ(passed, c.passed) << testing::PrintToString(std::string(c.output));
        EXPECT_EQ(take(queries, c.input), c.found)
            << testing::PrintToString(std::string(c.output)) << " then "
            << testing::PrintToString(std::string(c.input));
    }
}

TEST(TerminalQueries, VrtermAsksAgainOnlyOnceItsQuestionIsAnswered) {
    TerminalQueries queries;
    EXPECT_EQ(pass(queries, "\033[6n"), "\033[6n\033[5n");
    // Asked meanwhile: vrterm's next question waits for the answer to the
    // one on its way, then follows what has been written.
    EXPECT_EQ(pass(queries, "\033[6n\033[6n"), "\033[6n\033[6n");
    EXPECT_FALSE(queries.question_due());
    EXPECT_EQ(take(queries, "\033[0n"), "o");
    EXPECT_TRUE(queries.question_due());
    EXPECT_EQ(pass(queries, ""), "\033[5n");
    EXPECT_EQ(take(queries, "\033[1;5R\033[1;5R\033[0n"), "aao");
    EXPECT_FALSE(queries.waiting());
    // Never inside a sequence, a string or a character of the output.
    const struct {
        std::string_view before; // written before vrterm's answer comes
        std::string_view after;
        std::string_view passed_after;
    } cases[] = {
        {"\033]0;", "x\a", "x\a\033[5n"},
        {"\033[1", "mx", "m\033[5nx"},
        {"\320", "\233x", "\233\033[5nx"}, // Л
    };
    for (const auto& c : cases) {
        TerminalQueries inside(true);
        (void)pass(inside, "\033[6n");
        EXPECT_EQ(pass(inside, "\033[6n"), "\033[6n");
        (void)pass(inside, c.before);
        EXPECT_EQ(take(inside, "\033[1;5R\033[0n"), "ao");
        EXPECT_FALSE(inside.question_due()) << testing::PrintToString(std::string(c.before));
        EXPECT_EQ(pass(inside, c.after), c.passed_after);
    }
}

TEST(TerminalQueries, NoCountOfQuestionsMakesAnswersKeys) {
    constexpr int many = 100'000;
    std::string output;
    std::string input;
    for (int i = 0; i < many; ++i) {
        output += "\033[6n";
        input += "\033[1;5R";
    }
    TerminalQueries queries;
    (void)pass(queries, output);
    EXPECT_EQ(take(queries, input + std::string(own_answer)), std::string(many, 'a') + "o");
}

TEST(TerminalQueries, InUtf8AnEightBitControlIsOnlyItsUtf8Form) {
    const struct {
        bool utf8;
        std::string_view output;
        std::string_view input;
        std::string_view found;
    } cases[] = {
        // \320\233 is Л: its 9Bh is no CSI.
        {true, "\320\2336n", "\033[1;5R", "k"},
        {false, "\320\2336n", "\033[1;5R", "a"},
        {true, "\302\2336n", "\033[1;5R", "a"},
        {true, "\302\233\320\2336n", "\033[1;5R", "k"}, // a character ends the CSI
        {true, "\302\2356;?\302\234", "\033]4;6;rgb:1/1/1\a", "a"},
        {true, "\302\2356;?\305\234", "\033]4;6;rgb:1/1/1\a", "k"}, // Ŝ is no ST
        // Answers in 8-bit form.
        {true, "\033[6n", "\302\2331;5R", "a"},
        {true, "\033[6n", "\2331;5R", "k"},
        {false, "\033[6n", "\2331;5R", "a"},
        {true, "\033]11;?\a", "\302\23511;\305\234\302\234", "a"},
        {false, "\033]11;?\a", "\23511;rgb\234", "a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(answers(c.output, c.input, c.utf8), c.found)
            << (c.utf8 ? "UTF-8: " : "8-bit: ") << testing::PrintToString(std::string(c.output))
            << " then " << testing::PrintToString(std::string(c.input));
    }
    // The Ŝ inside the answer is part of it, not its end.
    TerminalQueries queries(true);
    (void)pass(queries, "\033]11;?\a");
    EXPECT_EQ(queries.answer_at(bytes("\033]11;\305\234x\a"), false).length, 9u);
}

TEST(TerminalQueries, AnAnswerCutShortIsWaitedForOnlyWhileMoreMayCome) {
    const std::string_view input = "\033]11;rgb:0000/0000/0000\033\\";
    for (std::size_t cut = 1; cut < input.size(); ++cut) {
        TerminalQueries queries;
        (void)pass(queries, "\033]11;?\a");
        const auto head = bytes(input.substr(0, cut));
        const TerminalQueries::Answer a = queries.answer_at(head, true);
        // A lone Esc is the key decoder's to wait on.
        EXPECT_EQ(a.kind, cut == 1 ? Kind::none : Kind::incomplete) << "cut at " << cut;
        // Quiet: what came is the answer (all but a last lone Esc).
        const TerminalQueries::Answer quiet = queries.answer_at(head, false);
        if (cut > 2) {
            EXPECT_EQ(quiet.kind, Kind::answer) << "cut at " << cut;
            EXPECT_EQ(quiet.length, cut) << "cut at " << cut;
        }
    }
    // A question split across the program's writes still counts.
    const std::string_view output = "ab\033[?1h\033]10;?\033\\\033[6n";
    for (std::size_t cut = 0; cut <= output.size(); ++cut) {
        TerminalQueries queries;
        (void)pass(queries, output.substr(0, cut));
        (void)pass(queries, output.substr(cut));
        EXPECT_EQ(queries.answer_at(bytes("\033[1;5R"), false).length, 6u) << cut;
        EXPECT_EQ(queries.answer_at(bytes("\033]10;rgb:1/1/1\a"), false).length, 15u) << cut;
    }
}

TEST(TerminalQueries, AnEndlessAnswerIsCut) {
    TerminalQueries queries;
    (void)pass(queries, "\033[21t");
    const std::string input = "\033]l" + std::string(10000, 'x');
    const TerminalQueries::Answer a = queries.answer_at(bytes(input), true);
    EXPECT_EQ(a.kind, Kind::answer);
    EXPECT_EQ(a.length, TerminalQueries::longest_answer);
}

} // namespace
