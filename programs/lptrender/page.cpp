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

PageGeometry sheet(double width, double height, const Layout& layout) {
    PageGeometry geometry;
    geometry.width = width;
    geometry.height = height;
    geometry.left = sheet_left;
    geometry.top = sheet_top;
    geometry.lines_per_page = static_cast<int>((height - 2 * sheet_top) / line_height);
    const int lines = std::max(layout.lines, 1);
    geometry.pages = (lines + geometry.lines_per_page - 1) / geometry.lines_per_page;
    return geometry;
}

PageGeometry fitted(const Layout& layout) {
    PageGeometry geometry;
    geometry.width = layout.width + 2 * fit_margin;
    geometry.height = layout.lines * line_height + 2 * fit_margin;
    geometry.left = fit_margin;
    geometry.top = fit_margin;
    geometry.lines_per_page = std::max(layout.lines, 1);
    geometry.pages = 1;
    return geometry;
}

} // namespace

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

PageGeometry page_geometry(PageSize size, const Layout& layout) {
    switch (size) {
    case PageSize::letter:
        return sheet(8.5 * points_per_inch, 11 * points_per_inch, layout);
    case PageSize::a4:
        return sheet(210 / 25.4 * points_per_inch, 297 / 25.4 * points_per_inch, layout);
    case PageSize::fit:
        break;
    }
    return fitted(layout);
}

int page_of_line(const PageGeometry& geometry, int line) {
    return line / geometry.lines_per_page;
}

double top_of_line(const PageGeometry& geometry, int line) {
    return geometry.top + (line % geometry.lines_per_page) * line_height;
}

} // namespace lpt
