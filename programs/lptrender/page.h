#pragma once
// Where the printer's paper lines fall on the pages of the output.
#include "programs/lptrender/layout.h"

#include <optional>
#include <span>
#include <string_view>

namespace lpt {

enum class PageSize { letter, a4, fit };

// A fitted page is never taller than this, in lines (200 inches less its
// margins, the most that common PDF readers show): a longer stream goes on
// onto further pages.
inline constexpr int max_fit_lines = 1197;

struct PageGeometry {
    double width = 0;  // points
    double height = 0; // points
    double left = 0;   // the printer's left margin, points from the paper's edge
    double top = 0;    // top of the first line on each page, points
    int lines_per_page = 1;
    int pages = 1;
};

// How a whole stream came out on its pages: what the page geometry needs to
// know before the first page is drawn.
struct StreamExtent {
    int lines = 0;    // paper lines up to the last one printed on
    double width = 0; // right edge of the widest line, points
    int pages = 1;
    int tallest = 0; // the most paper lines a page uses, from its first
};

// A character cell on its page.
struct PagedGlyph {
    PlacedGlyph glyph;
    int page = 0; // from 0
    int row = 0;  // paper line on the page, from 0
};

// The printer and the page breaks together, fed a byte at a time. A page
// holds lines_per_page paper lines; with one_per_page, each copy of the label
// overlay also begins a page of its own.
class PagedPrinter {
public:
    PagedPrinter(int lines_per_page, bool one_per_page)
        : lines_per_page_(lines_per_page), one_per_page_(one_per_page) {}

    // Obeys or prints one byte; the cell and its page when it printed one.
    [[nodiscard]] std::optional<PagedGlyph> feed(uint8_t byte);
    [[nodiscard]] StreamExtent extent() const;

private:
    PrintHead head_;
    int lines_per_page_;
    bool one_per_page_;
    int page_ = 0;
    int first_line_ = 0; // the page's first paper line
    bool page_used_ = false;
    int tallest_ = 0;
};

// "letter", "a4" or "fit" in any case; nothing for any other name.
[[nodiscard]] std::optional<PageSize> page_size_named(std::string_view name);

// The paper lines a page of this size holds: a sheet's worth, or the most a
// fitted page may hold.
[[nodiscard]] int lines_per_page(PageSize size);

// Letter and A4 pages hold the lines one after another as continuous paper
// would; a fitted page is as wide as the widest line and as tall as the
// tallest page's lines, with a quarter-inch margin.
[[nodiscard]] PageGeometry page_geometry(PageSize size, const StreamExtent& extent);

// Runs a whole stream through a PagedPrinter, for its extent.
[[nodiscard]] StreamExtent measure_stream(std::span<const uint8_t> bytes, PageSize size,
                                          bool one_per_page);

// The top of a row on its page, in points.
[[nodiscard]] double top_of_row(const PageGeometry& geometry, int row);

} // namespace lpt
