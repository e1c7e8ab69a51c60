/*
 * Checks layout_stream, which turns a printer byte stream into placed glyphs, against hand-worked
 * expectations. layout_of copies text into bytes and lays it out, and each test compares every
 * glyph's byte, line, x, y, width and condensed and double-width flags. The worked example is
 * walked character by character from tables of same-style runs. The title line is checked against
 * a formula in its length, and single control bytes against small tables of expected glyphs.
 * Further tests cover skipped bytes, empty output and wrapping at an 8-inch line.
 */
#include "programs/lptrender/layout.h"

#include "tests/support/worked_example.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using lpt::Layout;
using lpt::layout_stream;
using lpt::PlacedGlyph;

// Widths of one character cell in points.
constexpr double normal = 72.0 / 10;
// At 17.1 characters per inch a condensed cell is about 4.2105 pt, against 7.2 pt at normal pitch.
constexpr double condensed = 72.0 / 17.1;
constexpr double line_height = 72.0 / 6;
// Tolerance for comparing sums of inexact widths such as 72 / 17.1.
constexpr double near = 1e-9;

Layout layout_of(std::string_view text) {
    // layout_stream is given uint8_t bytes, so the characters are copied one to one, including any
    // above 0x7F.
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    return layout_stream(bytes);
}

// What the printer does with a line, as runs of characters of one kind.
enum class Kind { normal, condensed, wide };
// A run is count consecutive printed characters of one style. A line's runs must add up to its
// printed length, which the worked-example test checks after each line.
struct TypeRun {
    int count;
    Kind kind;
};
// A line with no style changes prints 27 normal characters: 27 * 7.2 = 194.4 pt.
const std::vector<TypeRun> fixed_line = {{27, Kind::normal}};
// A cell line prints 33 characters, 19 normal and 14 condensed: 136.8 + 58.947 = 195.747 pt. That
// is the widest line, and so the layout's width.
const std::vector<TypeRun> cell_line = {{2, Kind::normal},
                                        {7, Kind::condensed},
                                        {16, Kind::normal},
                                        {7, Kind::condensed},
                                        {1, Kind::normal}};
// The title line prints four normal characters then six double-width ones: 28.8 + 86.4 = 115.2 pt.
const std::vector<TypeRun> title_line = {{4, Kind::normal}, {6, Kind::wide}};

const std::vector<TypeRun>& runs_of_line(int line) {
    if (line >= 2 && line <= 23) {
        return cell_line;
    }
    return line == 26 ? title_line : fixed_line;
}

double width_of(Kind kind) {
    switch (kind) {
    case Kind::normal:
        return normal;
    case Kind::condensed:
        return condensed;
    case Kind::wide:
        break;
    }
    // Only Kind::wide reaches this return, giving 14.4 pt.
    return 2 * normal;
}

// The listing's characters without its control bytes: what the line prints.
std::string printed_text(std::string_view listed) {
    std::string text;
    // Control bytes below 0x20 make no glyph, so dropping them leaves exactly the glyphs the
    // layout should emit for the line, in order.
    for (const char c : worked_example::with_control_bytes(listed)) {
        if (static_cast<uint8_t>(c) >= 0x20) {
            text += c;
        }
    }
    return text;
}

TEST(LayoutWorkedExample, EveryCharacterHasItsPositionWidthAndType) {
    const Layout layout = layout_of(worked_example::bytes());
    // next runs through layout.glyphs across all lines, so glyphs must come out in stream order
    // with nothing extra between lines.
    std::size_t next = 0;
    for (int line = 0; line < static_cast<int>(worked_example::lines.size()); ++line) {
        SCOPED_TRACE("line " + std::to_string(line + 1));
        const std::string text = printed_text(worked_example::lines[line]);
        // x restarts at 0 on each line and grows by each expected width. A wrong width therefore
        // shows up as drift in every later x on that line.
        double x = 0;
        std::size_t in_line = 0;
        for (const TypeRun& run : runs_of_line(line)) {
            for (int i = 0; i < run.count; ++i, ++in_line, ++next) {
                // Stops the test before indexing past the end when too few glyphs were produced.
                ASSERT_LT(next, layout.glyphs.size());
                const PlacedGlyph& glyph = layout.glyphs[next];
                EXPECT_EQ(glyph.byte, static_cast<uint8_t>(text[in_line]));
                EXPECT_EQ(glyph.line, line);
                EXPECT_NEAR(glyph.y, line * line_height, near);
                EXPECT_NEAR(glyph.x, x, near) << "character " << in_line;
                EXPECT_NEAR(glyph.width, width_of(run.kind), near) << "character " << in_line;
                EXPECT_EQ(glyph.condensed, run.kind == Kind::condensed);
                EXPECT_EQ(glyph.double_width, run.kind == Kind::wide);
                x += width_of(run.kind);
            }
        }
        EXPECT_EQ(in_line, text.size());
    }
    EXPECT_EQ(next, layout.glyphs.size());
    EXPECT_EQ(layout.lines, 28);
    // The widest line is a cell line: 19 * 7.2 + 14 * 4.2105 = 195.747 pt.
    EXPECT_NEAR(layout.width, 19 * normal + 14 * condensed, near);
}

// Seven condensed characters are a little wider than four normal ones, so
// each label cell pushes the bars to its right out by the difference.
TEST(LayoutWorkedExample, CellBarsLineUpWithTheBoxColumns) {
    const Layout layout = layout_of(worked_example::bytes());
    // 7 * 4.2105 - 4 * 7.2 = 29.474 - 28.8 = 0.674 pt.
    const double per_cell = 7 * condensed - 4 * normal;
    struct Bar {
        std::size_t index_in_line; // of the cell line's printed characters
        int box_column;            // normal column, 0 at the left bar
        int cells_before;
    };
    // The bar at index 9 follows 2 normal and 7 condensed characters, so it sits at 14.4 + 29.474
    // = 43.874 pt, one per_cell right of box column 6 at 43.2 pt. The bar at index 32 has passed
    // both condensed runs and sits 1.347 pt right of column 26.
    const Bar bars[] = {{0, 0, 0}, {9, 6, 1}, {24, 21, 1}, {32, 26, 2}};
    // Cell lines are lines 3 to 24; lines 1 and 2 print 27 characters each.
    for (int line = 2; line <= 23; ++line) {
        const std::size_t first = 2 * 27 + (line - 2) * 33;
        for (const Bar& bar : bars) {
            const PlacedGlyph& glyph = layout.glyphs[first + bar.index_in_line];
            SCOPED_TRACE("line " + std::to_string(line + 1) + " column " +
                         std::to_string(bar.box_column));
            ASSERT_EQ(glyph.byte, '|');
            // This check and the next bound each bar between its box column and cells_before
            // drifts to the right of it.
            EXPECT_NEAR(glyph.x, bar.box_column * normal, bar.cells_before * per_cell + near);
            EXPECT_GE(glyph.x, bar.box_column * normal - near);
        }
    }
    // 72 * (7 / 17.1 - 0.4) = 72 * 0.00936 = 0.674 pt.
    EXPECT_NEAR(per_cell, 72 * (7 / 17.1 - 0.4), near);
    // Two drifts are 1.347 pt, under a fifth of a column, 1.44 pt.
    EXPECT_LT(2 * per_cell, normal / 5); // the drift stays a small part of a column
}

struct TitleCase {
    int n;
    int spaces;
    int first_column; // counted from 1 at the bar
};

// The title line's table: s = 6 - n/2 spaces, first column 8 - n/2.
const TitleCase title_cases[] = {
    {0, 6, 8}, {1, 6, 8}, {2, 5, 7}, {3, 5, 7},  {4, 4, 6},  {5, 4, 6},  {6, 3, 5},
    {7, 3, 5}, {8, 2, 4}, {9, 2, 4}, {10, 1, 3}, {11, 1, 3}, {12, 0, 2},
};

// The bar and the s spaces are at normal pitch, so the first letter sits at (1 + s) * 7.2 pt. With
// s = 6 - n/2 that is column 8 - n/2. For n = 5: s = 4, and the letters start at 36 pt and step by
// 14.4 pt.
TEST(LayoutTitle, PlacedByTheTableOfItsLength) {
    const std::string letters = "ABCDEFGHIJKL";
    for (const TitleCase& c : title_cases) {
        SCOPED_TRACE("n = " + std::to_string(c.n));
        const std::string title = letters.substr(0, c.n);
        // 0x0E comes after the spaces, so only the title letters are double width.
        const Layout layout = layout_of("|" + std::string(c.spaces, ' ') + "\x0E" + title + "\r\n");
        ASSERT_EQ(layout.glyphs.size(), static_cast<std::size_t>(1 + c.spaces + c.n));
        EXPECT_NEAR(layout.glyphs[0].x, 0, near);
        EXPECT_FALSE(layout.glyphs[0].double_width);
        for (int i = 0; i < c.n; ++i) {
            const PlacedGlyph& glyph = layout.glyphs[1 + c.spaces + i];
            EXPECT_EQ(glyph.byte, static_cast<uint8_t>(title[i]));
            EXPECT_TRUE(glyph.double_width);
            EXPECT_NEAR(glyph.width, 2 * normal, near);
            EXPECT_NEAR(glyph.x, (c.first_column - 1 + 2 * i) * normal, near);
        }
        if (c.n > 0) {
            // The last letter ends at column 7 - n/2 + 2n, never past column 25.
            const int last_column = 7 - c.n / 2 + 2 * c.n;
            const PlacedGlyph& last = layout.glyphs.back();
            EXPECT_NEAR(last.x + last.width, last_column * normal, near);
            EXPECT_LE(last_column, 25);
        }
    }
}

struct Expected {
    uint8_t byte;
    int line;
    double x;
    double width;
    bool condensed;
    bool double_width;
};

struct StateCase {
    const char* name;
    std::string_view bytes;
    std::vector<Expected> glyphs;
};

const double wide = 2 * normal;
const double wide_condensed = 2 * condensed;

const StateCase state_cases[] = {
    {"normal pitch",
     "AB",
     {{'A', 0, 0, normal, false, false}, {'B', 0, normal, normal, false, false}}},
    {"CR returns to the margin on the same line",
     "AB\rC",
     {{'A', 0, 0, normal, false, false},
      {'B', 0, normal, normal, false, false},
      {'C', 0, 0, normal, false, false}}},
    {"LF feeds the paper without returning",
     "A\nB",
     {{'A', 0, 0, normal, false, false}, {'B', 1, normal, normal, false, false}}},
    {"CR LF starts the next line",
     "A\r\nB",
     {{'A', 0, 0, normal, false, false}, {'B', 1, 0, normal, false, false}}},
    {"two LF skip a line",
     "A\r\n\nB",
     {{'A', 0, 0, normal, false, false}, {'B', 2, 0, normal, false, false}}},
    {"condensed on and off",
     "\x0F"
     "AB\x12"
     "C",
     {{'A', 0, 0, condensed, true, false},
      {'B', 0, condensed, condensed, true, false},
      {'C', 0, 2 * condensed, normal, false, false}}},
    {"condensed lasts across lines",
     "\x0F"
     "A\r\nB",
     {{'A', 0, 0, condensed, true, false}, {'B', 1, 0, condensed, true, false}}},
    {"condensed off when already normal",
     "\x12"
     "A",
     {{'A', 0, 0, normal, false, false}}},
    {"double width to the end of the line",
     "A\x0E"
     "BC\r\nD",
     {{'A', 0, 0, normal, false, false},
      {'B', 0, normal, wide, false, true},
      {'C', 0, normal + wide, wide, false, true},
      {'D', 1, 0, normal, false, false}}},
    {"double width ends at LF alone",
     "\x0E"
     "A\nB",
     {{'A', 0, 0, wide, false, true}, {'B', 1, wide, normal, false, false}}},
    {"double width survives CR alone",
     "\x0E"
     "A\rB",
     {{'A', 0, 0, wide, false, true}, {'B', 0, 0, wide, false, true}}},
    {"double width of condensed type",
     "\x0F\x0E"
     "A\x12"
     "B",
     {{'A', 0, 0, wide_condensed, true, true}, {'B', 0, wide_condensed, wide, false, true}}},
    {"PC graphics characters print",
     "\xC9\xCD\xBB\xFF",
     {{0xC9, 0, 0, normal, false, false},
      {0xCD, 0, normal, normal, false, false},
      {0xBB, 0, 2 * normal, normal, false, false},
      {0xFF, 0, 3 * normal, normal, false, false}}},
};

TEST(LayoutState, ControlBytesChangePitchAndPosition) {
    for (const StateCase& c : state_cases) {
        SCOPED_TRACE(c.name);
        const Layout layout = layout_of(c.bytes);
        // Stops the case before indexing when the glyph count differs.
        ASSERT_EQ(layout.glyphs.size(), c.glyphs.size());
        for (std::size_t i = 0; i < c.glyphs.size(); ++i) {
            const Expected& want = c.glyphs[i];
            const PlacedGlyph& got = layout.glyphs[i];
            EXPECT_EQ(got.byte, want.byte) << "glyph " << i;
            EXPECT_EQ(got.line, want.line) << "glyph " << i;
            EXPECT_NEAR(got.y, want.line * line_height, near) << "glyph " << i;
            EXPECT_NEAR(got.x, want.x, near) << "glyph " << i;
            EXPECT_NEAR(got.width, want.width, near) << "glyph " << i;
            EXPECT_EQ(got.condensed, want.condensed) << "glyph " << i;
            EXPECT_EQ(got.double_width, want.double_width) << "glyph " << i;
        }
    }
}

TEST(LayoutState, UnknownBytesAreSkipped) {
    // Every control byte the printer does not obey, ESC and DEL included,
    // leaves no mark and moves nothing.
    std::string bytes = "A";
    // Collects every byte below 0x20 except the five the layout acts on: 0x0A, 0x0D, 0x0E, 0x0F
    // and 0x12.
    for (int b = 0; b < 0x20; ++b) {
        if (b != 0x0A && b != 0x0D && b != 0x0E && b != 0x0F && b != 0x12) {
            bytes += static_cast<char>(b);
        }
    }
    bytes += "\x7F"
             "B";
    const Layout layout = layout_of(bytes);
    ASSERT_EQ(layout.glyphs.size(), 2u);
    EXPECT_EQ(layout.glyphs[1].byte, 'B');
    EXPECT_EQ(layout.glyphs[1].line, 0);
    EXPECT_NEAR(layout.glyphs[1].x, normal, near);
    EXPECT_FALSE(layout.glyphs[1].condensed);
    EXPECT_FALSE(layout.glyphs[1].double_width);
}

TEST(LayoutState, NothingPrintedLeavesAnEmptyLayout) {
    for (const std::string_view bytes :
         {std::string_view(""), std::string_view("\r\n\r\n\x0E\x0F")}) {
        // The second input feeds lines and switches styles without printing, yet gives zero lines
        // and zero width. Lines and width therefore come only from printed glyphs.
        const Layout layout = layout_of(bytes);
        EXPECT_TRUE(layout.glyphs.empty());
        EXPECT_EQ(layout.lines, 0);
        EXPECT_NEAR(layout.width, 0, near);
    }
}

struct WrapCase {
    const char* name;
    std::string prefix; // the type style
    int fit;            // characters of that style on one 8-inch line
    double width;
};

TEST(LayoutState, AFullLineWrapsOntoTheNext) {
    const WrapCase cases[] = {
        {"normal", "", 80, normal},
        {"condensed", "\x0F", 136, condensed},
        {"double width", "\x0E", 40, wide},
    };
    for (const WrapCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Layout layout = layout_of(c.prefix + std::string(c.fit + 1, 'x'));
        ASSERT_EQ(layout.glyphs.size(), static_cast<std::size_t>(c.fit + 1));
        const PlacedGlyph& last_fitting = layout.glyphs[c.fit - 1];
        EXPECT_EQ(last_fitting.line, 0);
        EXPECT_NEAR(last_fitting.x, (c.fit - 1) * c.width, near);
        EXPECT_LE(last_fitting.x + last_fitting.width, 8 * 72 + near);
        const PlacedGlyph& wrapped = layout.glyphs[c.fit];
        EXPECT_EQ(wrapped.line, 1);
        EXPECT_NEAR(wrapped.x, 0, near);
        // The line end that the wrap makes ends double width, as CR LF does.
        EXPECT_FALSE(wrapped.double_width);
        EXPECT_EQ(layout.lines, 2);
    }
}

} // namespace
