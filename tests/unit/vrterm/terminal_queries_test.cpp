#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "resident/term/terminal_queries.h"

namespace {

using Kind = TerminalQueries::Answer::Kind;

std::span<const uint8_t> bytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// What the input side makes of `input` after the program wrote `output`:
// "a" for each answer found at its start, one after another, then "k"
// when the rest is keys.
std::string answers(std::string_view output, std::string_view input, int64_t now_ms = 10) {
    TerminalQueries queries;
    queries.scan(bytes(output), 0);
    std::string found;
    while (!input.empty()) {
        const TerminalQueries::Answer a = queries.answer_at(bytes(input), false, now_ms);
        if (a.kind != Kind::answer) {
            return found + "k";
        }
        found += "a";
        input.remove_prefix(a.length);
    }
    return found;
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
         "a"},                                   // and in the answer
        {"", "\033[1;5R", "k"},                  // no question: Ctrl-F3
        {"\033[5n", "\033[1;5R", "k"},           // another question
        {"\033[6n", "\033[1;5R\033[1;5R", "ak"}, // one answer per question
        {"\033[6n\033[6n", "\033[1;5R\033[1;5R", "aa"},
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
        {"\033[5n", "\033[0n", "a"},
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

TEST(TerminalQueries, AQuestionNotAnsweredInTimeIsForgotten) {
    constexpr int64_t wait = TerminalQueries::answer_wait_ms;
    EXPECT_EQ(answers("\033[6n", "\033[1;5R", wait - 1), "a");
    EXPECT_EQ(answers("\033[6n", "\033[1;5R", wait), "k");
    // The wait counts from the latest question of the form.
    TerminalQueries queries;
    queries.scan(bytes("\033[6n"), 0);
    queries.scan(bytes("\033[6n"), wait - 1);
    EXPECT_EQ(queries.answer_at(bytes("\033[1;1R"), false, wait + 1).kind, Kind::answer);
    EXPECT_FALSE(queries.waiting(2 * wait));
}

TEST(TerminalQueries, AnAnswerCutShortIsWaitedForOnlyWhileMoreMayCome) {
    const std::string_view input = "\033]11;rgb:0000/0000/0000\033\\";
    for (std::size_t cut = 1; cut < input.size(); ++cut) {
        TerminalQueries queries;
        queries.scan(bytes("\033]11;?\a"), 0);
        const auto head = bytes(input.substr(0, cut));
        const TerminalQueries::Answer a = queries.answer_at(head, true, 1);
        // A lone Esc is the key decoder's to wait on.
        EXPECT_EQ(a.kind, cut == 1 ? Kind::none : Kind::incomplete) << "cut at " << cut;
        // Quiet: what came is the answer (all but a last lone Esc).
        const TerminalQueries::Answer quiet = queries.answer_at(head, false, 1);
        if (cut > 2) {
            EXPECT_EQ(quiet.kind, Kind::answer) << "cut at " << cut;
            EXPECT_EQ(quiet.length, cut) << "cut at " << cut;
        }
    }
    // A question split across the program's writes still counts.
    const std::string_view output = "ab\033[?1h\033]10;?\033\\\033[6n";
    for (std::size_t cut = 0; cut <= output.size(); ++cut) {
        TerminalQueries queries;
        queries.scan(bytes(output.substr(0, cut)), 0);
        queries.scan(bytes(output.substr(cut)), 0);
        EXPECT_EQ(queries.answer_at(bytes("\033[1;5R"), false, 1).length, 6u) << cut;
        EXPECT_EQ(queries.answer_at(bytes("\033]10;rgb:1/1/1\a"), false, 1).length, 15u) << cut;
    }
}

TEST(TerminalQueries, AnEndlessAnswerIsCut) {
    TerminalQueries queries;
    queries.scan(bytes("\033[21t"), 0);
    const std::string input = "\033]l" + std::string(10000, 'x');
    const TerminalQueries::Answer a = queries.answer_at(bytes(input), true, 1);
    EXPECT_EQ(a.kind, Kind::answer);
    EXPECT_EQ(a.length, TerminalQueries::longest_answer);
}

} // namespace
