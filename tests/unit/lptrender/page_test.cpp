#include "programs/lptrender/page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using lpt::Layout;
using lpt::page_geometry;
using lpt::PageGeometry;
using lpt::PageSize;

constexpr double near = 1e-6;

Layout layout_of(const std::string& text) {
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    return lpt::layout_stream(bytes);
}

std::string lines_of_text(int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) {
        text += "line\r\n";
    }
    return text;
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
        EXPECT_EQ(lpt::page_size_named(c.name), c.size) << c.name;
    }
}

TEST(PageGeometry, SheetsAndFittedPage) {
    struct Case {
        const char* name;
        PageSize size;
        int lines;
        double width;
        double height;
        double left;
        double top;
        int lines_per_page;
        int pages;
    };
    // A 28-line overlay of 27 columns (194.4 pt) plus condensed drift: 195.747 pt.
    const double overlay_width = 19 * 7.2 + 14 * 72 / 17.1;
    const Case cases[] = {
        {"letter", PageSize::letter, 28, 612, 792, 18, 36, 60, 1},
        {"a4", PageSize::a4, 28, 595.2756, 841.8898, 18, 36, 64, 1},
        {"fit", PageSize::fit, 28, overlay_width + 36, 28 * 12 + 36, 18, 18, 28, 1},
    };
    const std::string overlay_like =
        lines_of_text(27) + "|" + std::string(18, ' ') + "\x0F" + std::string(14, '-') + "\r\n";
    const Layout layout = layout_of(overlay_like);
    ASSERT_EQ(layout.lines, 28);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PageGeometry g = page_geometry(c.size, layout);
        EXPECT_NEAR(g.width, c.width, 1e-3);
        EXPECT_NEAR(g.height, c.height, 1e-3);
        EXPECT_NEAR(g.left, c.left, near);
        EXPECT_NEAR(g.top, c.top, near);
        EXPECT_EQ(g.lines_per_page, c.lines_per_page);
        EXPECT_EQ(g.pages, c.pages);
        // The printer's 8-inch line fits between the paper's edges.
        EXPECT_LE(g.left + (c.size == PageSize::fit ? layout.width : 8 * 72), g.width);
    }
}

TEST(PageGeometry, LongStreamsGoOnAsManySheetsAsNeeded) {
    struct Case {
        int lines;
        int pages;
    };
    const Case cases[] = {{0, 1}, {1, 1}, {60, 1}, {61, 2}, {120, 2}, {121, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lines) + " lines");
        const Layout layout = layout_of(lines_of_text(c.lines));
        EXPECT_EQ(page_geometry(PageSize::letter, layout).pages, c.pages);
        EXPECT_EQ(page_geometry(PageSize::fit, layout).pages, 1);
    }
}

TEST(PageGeometry, LinesLandOnTheirSheet) {
    const PageGeometry g = page_geometry(PageSize::letter, layout_of(lines_of_text(130)));
    struct Case {
        int line;
        int page;
        double top;
    };
    const Case cases[] = {{0, 0, 36}, {1, 0, 48}, {59, 0, 36 + 59 * 12}, {60, 1, 36}, {125, 2, 96}};
    for (const Case& c : cases) {
        SCOPED_TRACE("line " + std::to_string(c.line));
        EXPECT_EQ(lpt::page_of_line(g, c.line), c.page);
        EXPECT_NEAR(lpt::top_of_line(g, c.line), c.top, near);
        // A whole line stays above the bottom margin.
        EXPECT_LE(lpt::top_of_line(g, c.line) + 12, g.height - 36 + near);
    }
}

TEST(PageGeometry, EmptyStreamFitsAMarginOnlyPage) {
    const PageGeometry g = page_geometry(PageSize::fit, layout_of(""));
    EXPECT_NEAR(g.width, 36, near);
    EXPECT_NEAR(g.height, 36, near);
    EXPECT_EQ(g.pages, 1);
}

} // namespace
