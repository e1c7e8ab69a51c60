/*
 * Checks print_overlay, which sends a label overlay to a fake printer: a title plus two labels for
 * each function key. Faults are reported through a teletype on a fake screen. Printed bundles
 * these fakes, so each test prints one or more copies and then compares three things: the raw
 * printer bytes, the returned Step and the screen text. printed_lines cuts the bytes into CR LF
 * lines so layout rules can be checked line by line. The worked-example bytes fix the whole output
 * for one label set.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "labelmaker/overlay.h"
#include "tests/support/labelmaker_fakes.h"
#include "tests/support/worked_example.h"

namespace {

using label_test::FakePrinter;
using label_test::FakeScreen;

// Pads text with spaces to the full width of a Label, copying from the first cell, so "INDEX"
// becomes INDEX followed by spaces.
Label label(std::string_view text) {
    Label padded;
    padded.fill(' ');
    std::copy(text.begin(), text.end(), padded.begin());
    return padded;
}

// Gives every label a blank Label. Only the first title.size() bytes of title_bytes are set;
// title_length carries the size separately.
LabelSet make_labels(std::string_view title) {
    LabelSet labels;
    std::copy(title.begin(), title.end(), labels.title_bytes.begin());
    labels.title_length = static_cast<uint8_t>(title.size());
    labels.first_label.fill(label(""));
    labels.second_label.fill(label(""));
    return labels;
}

// Title EDITOR; F1 INDEX/HELP, F2 -/SAVE, F3 PRINT/QUIT, F4 -/LOAD,
// F5 FIND/NEXT, F10 EXIT/DOS; every other label blank.
LabelSet worked_example_labels() {
    // Index k holds the labels of key F(k+1), so F10 is index 9.
    LabelSet labels = make_labels("EDITOR");
    labels.first_label[0] = label("INDEX");
    labels.second_label[0] = label("HELP");
    labels.second_label[1] = label("SAVE");
    labels.first_label[2] = label("PRINT");
    labels.second_label[2] = label("QUIT");
    labels.second_label[3] = label("LOAD");
    labels.first_label[4] = label("FIND");
    labels.second_label[4] = label("NEXT");
    labels.first_label[9] = label("EXIT");
    labels.second_label[9] = label("DOS");
    return labels;
}

using worked_example::with_control_bytes;

// Splits printed bytes into lines at CR LF.
std::vector<std::string> printed_lines(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t from = 0;
    // Each pass takes the text up to the next CR LF and resumes two bytes after it. Input with no
    // CR LF gives no lines.
    for (size_t at = bytes.find("\r\n"); at != std::string::npos; at = bytes.find("\r\n", from)) {
        lines.push_back(bytes.substr(from, at - from));
        from = at + 2;
    }
    // Bytes after the final CR LF fail the test, so every printed line, including the last, must
    // end in CR LF.
    EXPECT_EQ(from, bytes.size()) << "bytes after the last line end";
    return lines;
}

struct Printed {
    FakeScreen screen;
    FakePrinter printer;
    // tty is built from screen, and members are built in declaration order, so screen has to stay
    // declared above tty.
    Teletype tty{screen};
    Step step = Step::go_on;

    // Each call overwrites step with the latest copy's result while printer bytes accumulate, so
    // one Printed can hold several copies.
    void print(const LabelSet& labels) { step = print_overlay(labels, printer, tty); }
};

TEST(PrintOverlay, PrintsTheWorkedExampleByteForByte) {
    Printed printed;
    printed.print(worked_example_labels());
    EXPECT_EQ(printed.step, Step::go_on);
    EXPECT_EQ(printed.printer.bytes, worked_example::bytes());
    // A copy printed without fault writes nothing to the screen.
    EXPECT_EQ(printed.screen.text(), "");
}

TEST(PrintOverlay, EveryLineFitsAndEveryCellLineEndsInNormalType) {
    LabelSet labels = worked_example_labels();
    labels.first_label[1] = label("abcdefg");
    labels.second_label[7] = label("\xB3\xC4x");
    Printed printed;
    printed.print(labels);
    std::vector<std::string> lines = printed_lines(printed.printer.bytes);
    // A copy is 28 lines and none exceeds 37 bytes. lines[2] to lines[23] are the 22 cell lines:
    // each is exactly 37 bytes and ends in byte 12h and the bar.
    ASSERT_EQ(lines.size(), 28u);
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_LE(lines[i].size(), 37u) << "line " << i + 1;
        if (i >= 2 && i < 24) {
            EXPECT_EQ(lines[i].size(), 37u) << "line " << i + 1;
            EXPECT_EQ(lines[i].substr(lines[i].size() - 2), "\x12|") << "line " << i + 1;
        }
    }
    // The cell line holding indexes 0 and 1 adds up as "| " 2, SI 1, seven label columns, DC2 1,
    // bar, 14 spaces, bar, SI, seven columns, DC2 and bar, giving 37 bytes. The seven-letter label
    // fills its cell with no padding.
    EXPECT_EQ(lines[2], with_control_bytes("| {SI}INDEX  {DC2}|              |{SI}abcdefg{DC2}|"));
    // The changed second label of index 7 shows in the right cell of lines[18], padded with four
    // spaces to seven columns. Each byte above 7Fh counts as one column.
    EXPECT_EQ(lines[18],
              with_control_bytes("| {SI}       {DC2}|              |{SI}\xB3\xC4x    {DC2}|"));
}

TEST(PrintOverlay, PlacesTheTitleByItsLength) {
    // n: title length; s: spaces between the bar and the double-width byte.
    const struct {
        uint8_t n;
        uint8_t s;
    } cases[] = {{0, 6}, {1, 6}, {2, 5}, {3, 5},  {4, 4},  {5, 4}, {6, 3},
                 {7, 3}, {8, 2}, {9, 2}, {10, 1}, {11, 1}, {12, 0}};
    // Mixed case, so any change of case in the title fails the comparison.
    const std::string letters = "abCDefGHijKL";
    for (const auto& c : cases) {
        std::string title = letters.substr(0, c.n);
        Printed printed;
        printed.print(make_labels(title));
        std::vector<std::string> lines = printed_lines(printed.printer.bytes);
        ASSERT_EQ(lines.size(), 28u) << int(c.n);
        // The title line is the bar, the spaces, SI and the title, with no closing bar after it.
        // An empty title leaves SI as the last byte.
        EXPECT_EQ(lines[26], "|" + std::string(c.s, ' ') + "\x0E" + title) << int(c.n);
        // The title starts at column 8 - (n div 2), counted from 1 at the bar.
        EXPECT_EQ(lines[26].find('\x0E') + 1, 8u - c.n / 2) << int(c.n);
        // The lines around the title do not depend on its length.
        EXPECT_EQ(lines[25], "|                         |");
        EXPECT_EQ(lines[27], " ------------------------- ");
    }
}

TEST(PrintOverlay, CopiesFollowEachOtherWithNothingBetween) {
    Printed printed;
    printed.print(worked_example_labels());
    printed.print(worked_example_labels());
    // Two copies are exactly the worked bytes twice, 56 lines, with no separator bytes between
    // them.
    EXPECT_EQ(printed.printer.bytes, worked_example::bytes() + worked_example::bytes());
    EXPECT_EQ(printed_lines(printed.printer.bytes).size(), 56u);
}

TEST(PrintOverlay, StopsAtTheFirstByteWhoseStatusIsAFault) {
    // 29h has the bits of both 28h and 01h yet reads as Out of Paper. 09h has the bits of 08h and
    // 01h yet reads as Device Fault. So both Out of Paper and Device Fault outrank Device Timeout.
    const struct {
        uint8_t status;
        const char* message; // nullptr: the byte is accepted
    } cases[] = {
        {0x28, "Out of Paper"},   {0x29, "Out of Paper"},   {0xB8, "Out of Paper"},
        {0x08, "Device Fault"},   {0x09, "Device Fault"},   {0x18, "Device Fault"},
        {0x01, "Device Timeout"}, {0x21, "Device Timeout"}, {0x20, nullptr},
        {0x00, nullptr},          {0xD0, nullptr},
    };
    // The fault begins either at the very first byte or at byte index 100, in the middle of the
    // copy.
    for (size_t fault_from : {size_t{0}, size_t{100}}) {
        for (const auto& c : cases) {
            Printed printed;
            printed.printer.fault_from = fault_from;
            printed.printer.fault_status = c.status;
            // Text left on the screen beforehand shows that the fault message starts on a line of
            // its own.
            printed.tty.clear();
            printed.tty.write("PRESS ANY KEY");
            printed.print(worked_example_labels());
            std::string sent = worked_example::bytes();
            if (c.message == nullptr) {
                EXPECT_EQ(printed.step, Step::go_on) << int(c.status);
                EXPECT_EQ(printed.printer.bytes, sent) << int(c.status);
                EXPECT_EQ(printed.screen.text(), "PRESS ANY KEY\n");
            } else {
                EXPECT_EQ(printed.step, Step::stopped) << int(c.status);
                // The byte that received the fault status counts as sent, so fault_from + 1 bytes
                // reach the printer and none after.
                EXPECT_EQ(printed.printer.bytes, sent.substr(0, fault_from + 1)) << int(c.status);
                EXPECT_EQ(printed.screen.text(), "PRESS ANY KEY\n" + std::string(c.message) + "\n")
                    << int(c.status);
            }
        }
    }
}

TEST(PrintOverlay, EachCopyEndsItsJobAndAFailedEndStops) {
    const struct {
        uint8_t status;
        const char* message; // nullptr: the job went well
    } cases[] = {
        {0x90, nullptr},
        {0x08, "Device Fault"},
        {0x01, "Device Timeout"},
        {0x28, "Out of Paper"},
    };
    for (const auto& c : cases) {
        Printed printed;
        // end_status answers the end-of-job call; ends records the byte count at each such call.
        printed.printer.end_status = c.status;
        printed.print(worked_example_labels());
        const size_t copy = worked_example::bytes().size();
        EXPECT_EQ(printed.printer.bytes, worked_example::bytes()) << int(c.status);
        // The job ends once per copy, after its last byte. Even a failed end leaves every byte
        // already sent.
        EXPECT_EQ(printed.printer.ends, std::vector<size_t>{copy}) << int(c.status);
        if (c.message == nullptr) {
            EXPECT_EQ(printed.step, Step::go_on);
            printed.print(worked_example_labels());
            // The second copy ends its own job at twice the copy size.
            EXPECT_EQ(printed.printer.ends, (std::vector<size_t>{copy, 2 * copy}));
        } else {
            EXPECT_EQ(printed.step, Step::stopped) << int(c.status);
            EXPECT_EQ(printed.screen.text(), std::string(c.message) + "\n") << int(c.status);
        }
    }
}

TEST(PrintOverlay, NoLpt1StopsBeforeAnyByte) {
    Printed printed;
    // With LPT1 unlisted, the run stops before any byte and reports Device Unavailable.
    printed.printer.listed = false;
    printed.print(worked_example_labels());
    EXPECT_EQ(printed.step, Step::stopped);
    EXPECT_EQ(printed.printer.bytes, "");
    EXPECT_EQ(printed.screen.text(), "Device Unavailable\n");
}

} // namespace
