/*
 * Tests page sizing and pagination of a printer byte stream. measure_stream reports the lines,
 * width and pages of a stream for a page size. page_geometry turns that extent into sheet size,
 * margins, lines per page and a page count. PagedPrinter is fed one byte at a time and reports the
 * page and row of each printed cell. line_starts drives PagedPrinter directly to see where each
 * paper line lands, and those places are cross-checked against top_of_row and the page count.
 */
#include "programs/lptrender/page.h"

#include "tests/support/worked_example.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using lpt::page_geometry;
using lpt::PageGeometry;
using lpt::PageSize;
using lpt::StreamExtent;

constexpr double near = 1e-6;

std::span<const uint8_t> bytes_of(const std::string& text) {
    // Views the string's characters as bytes without copying, so the string must outlive the span.
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

StreamExtent extent_of(const std::string& text, PageSize size, bool one_per_page = false) {
    return lpt::measure_stream(bytes_of(text), size, one_per_page);
}

// Each line is "line" plus CR LF, so n copies give exactly n printed paper lines.
std::string lines_of_text(int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) {
        text += "line\r\n";
    }
    return text;
}

// The page and row of the first character of every paper line.
struct Place {
    int page;
    int row;
    bool operator==(const Place&) const = default;
};
// A Place is recorded only when a printed cell starts a new glyph line. Lines with nothing
// printed, such as runs of bare LF, leave no entry.
std::vector<Place> line_starts(const std::string& text, PageSize size, bool one_per_page) {
    lpt::PagedPrinter printer(lpt::lines_per_page(size), one_per_page);
    std::vector<Place> starts;
    int last_line = -1;
    for (const uint8_t byte : bytes_of(text)) {
        if (const auto cell = printer.feed(byte); cell && cell->glyph.line != last_line) {
            last_line = cell->glyph.line;
            starts.push_back({cell->page, cell->row});
        }
    }
    return starts;
}

TEST(PageNames, KnownNamesInAnyCase) {
    struct Case {
        const char* name;
        std::optional<PageSize> size;
    };
    const Case cases[] = {
        {"letter", PageSize::letter}, {"Letter", PageSize::letter}, {"a4", PageSize::a4},
        {"A4", PageSize::a4},         {"fit", PageSize::fit},       {"legal", std::nullopt},
        {"", std::nullopt},           {"a44", std::nullopt},        {"fi", std::nullopt},
    };
    for (const Case& c : cases) {
        // Matching ignores case but not length: "a44" and "fi" fail. Unknown names and the empty
        // string give nullopt.
        EXPECT_EQ(lpt::page_size_named(c.name), c.size) << c.name;
    }
}

TEST(PageGeometry, SheetsAndFittedPage) {
    struct Case {
        const char* name;
        PageSize size;
        double width;
        double height;
        double left;
        double top;
        int lines_per_page;
    };
    // A 28-line overlay of 27 columns (194.4 pt) plus condensed drift: 195.747 pt.
    const double overlay_width = 19 * 7.2 + 14 * 72 / 17.1;
    // Letter holds 60 lines because 60 * 12 = 720 = 792 - 2 * 36. A4 holds 64 because 768 fits in
    // 841.89 - 72 = 769.89. A fitted page adds 18 pt on every side: 195.747 + 36 wide and 28 * 12
    // + 36 = 372 tall.
    const Case cases[] = {
        {"letter", PageSize::letter, 612, 792, 18, 36, 60},
        {"a4", PageSize::a4, 595.2756, 841.8898, 18, 36, 64},
        {"fit", PageSize::fit, overlay_width + 36, 28 * 12 + 36, 18, 18, lpt::max_fit_lines},
    };
    const std::string overlay_like =
        lines_of_text(27) + "|" + std::string(18, ' ') + "\x0F" + std::string(14, '-') + "\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StreamExtent extent = extent_of(overlay_like, c.size);
        ASSERT_EQ(extent.lines, 28);
        const PageGeometry g = page_geometry(c.size, extent);
        EXPECT_NEAR(g.width, c.width, 1e-3);
        EXPECT_NEAR(g.height, c.height, 1e-3);
        EXPECT_NEAR(g.left, c.left, near);
        EXPECT_NEAR(g.top, c.top, near);
        EXPECT_EQ(g.lines_per_page, c.lines_per_page);
        EXPECT_EQ(lpt::lines_per_page(c.size), c.lines_per_page);
        EXPECT_EQ(g.pages, 1);
        // The printer's 8-inch line fits between the paper's edges.
        EXPECT_LE(g.left + (c.size == PageSize::fit ? extent.width : 8 * 72), g.width);
    }
}

TEST(PageGeometry, LongStreamsGoOnAsManyPagesAsNeeded) {
    struct Case {
        PageSize size;
        int lines;
        int pages;
    };
    // A fitted page stops at 200 inches: 1197 lines and the margins.
    const Case cases[] = {
        {PageSize::letter, 0, 1},  {PageSize::letter, 1, 1},   {PageSize::letter, 60, 1},
        {PageSize::letter, 61, 2}, {PageSize::letter, 120, 2}, {PageSize::letter, 121, 3},
        {PageSize::fit, 1, 1},     {PageSize::fit, 1197, 1},   {PageSize::fit, 1198, 2},
        {PageSize::fit, 2394, 2},  {PageSize::fit, 2395, 3},
    };
    // An empty stream still gets one page. Letter breaks every 60 lines, so 61 lines need 2 pages
    // and 121 need 3. Fitted pages break every (14400 - 36) / 12 = 1197 lines.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lines) + " lines");
        const PageGeometry g = page_geometry(c.size, extent_of(lines_of_text(c.lines), c.size));
        EXPECT_EQ(g.pages, c.pages);
        EXPECT_LE(g.height, 200 * 72 + near);
    }
}

TEST(PageGeometry, LinesLandOnTheirSheet) {
    const std::string text = lines_of_text(130);
    const std::vector<Place> starts = line_starts(text, PageSize::letter, false);
    const PageGeometry g = page_geometry(PageSize::letter, extent_of(text, PageSize::letter));
    EXPECT_EQ(g.pages, 3);
    struct Case {
        int line;
        Place place;
        double top;
    };
    const Case cases[] = {{0, {0, 0}, 36},
                          {1, {0, 1}, 48},
                          {59, {0, 59}, 36 + 59 * 12},
                          {60, {1, 0}, 36},
                          {125, {2, 5}, 96}};
    for (const Case& c : cases) {
        SCOPED_TRACE("line " + std::to_string(c.line));
        EXPECT_EQ(starts[c.line], c.place);
        EXPECT_NEAR(lpt::top_of_row(g, c.place.row), c.top, near);
        // A whole line stays above the bottom margin.
        EXPECT_LE(lpt::top_of_row(g, c.place.row) + 12, g.height - 36 + near);
    }
}

TEST(PageGeometry, BlankLinesCanLeaveBlankSheets) {
    // Two lines 130 paper lines apart: the sheet between holds nothing.
    const std::string text = "a\r\n" + std::string(130, '\n') + "b\r\n";
    const std::vector<Place> starts = line_starts(text, PageSize::letter, false);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1], (Place{2, 11})); // paper line 131
    EXPECT_EQ(extent_of(text, PageSize::letter).pages, 3);
}

TEST(PageGeometry, OnePerPagePutsEachCopyOnItsOwnPage) {
    const std::string copy = worked_example::bytes();
    const std::string three = copy + copy + copy;
    struct Case {
        const char* name;
        PageSize size;
        bool one_per_page;
        int pages;
        double height;
        std::vector<Place> copy_starts; // where lines 0, 28 and 56 land
    };
    // Three copies of the 28-line example make 84 lines. Back to back on letter they take 60 + 24
    // lines, so 2 pages. A fitted page holds all 84: 84 * 12 + 36 = 1044 pt. One per page starts
    // each copy at row 0 of a new page, and a fitted page then needs only 28 lines, 372 pt.
    const Case cases[] = {
        {"letter, one after another", PageSize::letter, false, 2, 792, {{0, 0}, {0, 28}, {0, 56}}},
        {"letter, one per page", PageSize::letter, true, 3, 792, {{0, 0}, {1, 0}, {2, 0}}},
        {"fit, one after another",
         PageSize::fit,
         false,
         1,
         84 * 12 + 36,
         {{0, 0}, {0, 28}, {0, 56}}},
        {"fit, one per page", PageSize::fit, true, 3, 28 * 12 + 36, {{0, 0}, {1, 0}, {2, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Place> starts = line_starts(three, c.size, c.one_per_page);
        ASSERT_EQ(starts.size(), 84u);
        EXPECT_EQ((std::vector<Place>{starts[0], starts[28], starts[56]}), c.copy_starts);
        const PageGeometry g = page_geometry(c.size, extent_of(three, c.size, c.one_per_page));
        EXPECT_EQ(g.pages, c.pages);
        EXPECT_NEAR(g.height, c.height, near);
    }
}

TEST(PageGeometry, OnePerPageLeavesOtherStreamsAlone) {
    // Without a title line nothing marks the end of a copy.
    const std::string text = lines_of_text(70);
    EXPECT_EQ(line_starts(text, PageSize::letter, true),
              line_starts(text, PageSize::letter, false));
    // A copy cut short before its title runs on into the next one.
    const std::string cut = worked_example::bytes().substr(0, 200);
    const std::string text2 = cut + worked_example::bytes() + worked_example::bytes();
    const StreamExtent extent = extent_of(text2, PageSize::letter, true);
    // The cut copy and the first full copy share page 0; the second full copy takes page 1.
    EXPECT_EQ(extent.pages, 2);
}

TEST(PageGeometry, EmptyStreamFitsAMarginOnlyPage) {
    const PageGeometry g = page_geometry(PageSize::fit, extent_of("", PageSize::fit));
    // With no lines and no width, only the 18-pt margins on each side remain.
    EXPECT_NEAR(g.width, 36, near);
    EXPECT_NEAR(g.height, 36, near);
    EXPECT_EQ(g.pages, 1);
}

} // namespace
