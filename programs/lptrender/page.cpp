#include "programs/lptrender/page.h"

#include <algorithm>
#include <cctype>

namespace lpt {

namespace {

constexpr double points_per_inch = 72.0;
constexpr double line_height = line_pitch * points_per_unit;

// A quarter inch at the sides leaves the printer's 8-inch line on letter
// paper; half an inch above and below keeps clear of a laser printer's
// unprintable edge.
constexpr double sheet_left = 0.25 * points_per_inch;
constexpr double sheet_top = 0.5 * points_per_inch;
constexpr double fit_margin = 0.25 * points_per_inch;

struct Sheet {
    double width;
    double height;
};

constexpr Sheet letter_sheet{8.5 * points_per_inch, 11 * points_per_inch};
constexpr Sheet a4_sheet{210 / 25.4 * points_per_inch, 297 / 25.4 * points_per_inch};

int sheet_lines(const Sheet& sheet) {
    return static_cast<int>((sheet.height - 2 * sheet_top) / line_height);
}

PageGeometry on_sheet(const Sheet& sheet, const StreamExtent& extent) {
    PageGeometry geometry;
    geometry.width = sheet.width;
    geometry.height = sheet.height;
    geometry.left = sheet_left;
    geometry.top = sheet_top;
    geometry.lines_per_page = sheet_lines(sheet);
    geometry.pages = extent.pages;
    return geometry;
}

PageGeometry fitted(const StreamExtent& extent) {
    PageGeometry geometry;
    geometry.width = extent.width + 2 * fit_margin;
    geometry.height = extent.tallest * line_height + 2 * fit_margin;
    geometry.left = fit_margin;
    geometry.top = fit_margin;
    geometry.lines_per_page = max_fit_lines;
    geometry.pages = extent.pages;
    return geometry;
}

} // namespace

std::optional<PagedGlyph> PagedPrinter::feed(uint8_t byte) {
    const std::optional<PlacedGlyph> glyph = head_.feed(byte);
    if (!glyph) {
        return std::nullopt;
    }
    // A copy starts at the top of a page of its own: the next one, or this
    // one when nothing is on it yet (no blank pages for the lines before).
    if (one_per_page_ && glyph->starts_copy) {
        page_ += page_used_ ? 1 : 0;
        first_line_ = glyph->line;
        page_used_ = false;
    }
    // The paper only moves forward: a line past this page's last is on a
    // later page, perhaps after blank ones.
    if (glyph->line - first_line_ >= lines_per_page_) {
        const int skipped = (glyph->line - first_line_) / lines_per_page_;
        page_ += skipped;
        first_line_ += skipped * lines_per_page_;
    }
    page_used_ = true;
    const int row = glyph->line - first_line_;
    tallest_ = std::max(tallest_, row + 1);
    return PagedGlyph{*glyph, page_, row};
}

StreamExtent PagedPrinter::extent() const {
    StreamExtent extent;
    extent.lines = head_.lines();
    extent.width = head_.width();
    extent.pages = page_ + 1;
    extent.tallest = tallest_;
    return extent;
}

std::optional<PageSize> page_size_named(std::string_view name) {
    struct Named {
        std::string_view name;
        PageSize size;
    };
    constexpr Named sizes[] = {
        {"letter", PageSize::letter},
        {"a4", PageSize::a4},
        {"fit", PageSize::fit},
    };
    for (const Named& named : sizes) {
        if (std::ranges::equal(name, named.name, [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == b;
            })) {
            return named.size;
        }
    }
    return std::nullopt;
}

int lines_per_page(PageSize size) {
    switch (size) {
    case PageSize::letter:
        return sheet_lines(letter_sheet);
    case PageSize::a4:
        return sheet_lines(a4_sheet);
    case PageSize::fit:
        break;
    }
    return max_fit_lines;
}

PageGeometry page_geometry(PageSize size, const StreamExtent& extent) {
    switch (size) {
    case PageSize::letter:
        return on_sheet(letter_sheet, extent);
    case PageSize::a4:
        return on_sheet(a4_sheet, extent);
    case PageSize::fit:
        break;
    }
    return fitted(extent);
}

StreamExtent measure_stream(std::span<const uint8_t> bytes, PageSize size, bool one_per_page) {
    PagedPrinter printer(lines_per_page(size), one_per_page);
    for (const uint8_t byte : bytes) {
        (void)printer.feed(byte);
    }
    return printer.extent();
}

double top_of_row(const PageGeometry& geometry, int row) {
    return geometry.top + row * line_height;
}

} // namespace lpt
