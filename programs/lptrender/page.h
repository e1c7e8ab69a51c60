#pragma once
// Where the printer's paper lines fall on the pages of the output.
#include "programs/lptrender/layout.h"

#include <optional>
#include <string_view>

namespace lpt {

enum class PageSize { letter, a4, fit };

struct PageGeometry {
    double width = 0;  // points
    double height = 0; // points
    double left = 0;   // the printer's left margin, points from the paper's edge
    double top = 0;    // top of the first line on each page, points
    int lines_per_page = 1;
    int pages = 1;
};

// "letter", "a4" or "fit" in any case; nothing for any other name.
[[nodiscard]] std::optional<PageSize> page_size_named(std::string_view name);

// Letter and A4 pages hold the lines one after another as continuous paper
// would; a fitted page holds the whole layout with a quarter-inch margin.
[[nodiscard]] PageGeometry page_geometry(PageSize size, const Layout& layout);

// The page a paper line lands on, and its top on that page in points.
[[nodiscard]] int page_of_line(const PageGeometry& geometry, int line);
[[nodiscard]] double top_of_line(const PageGeometry& geometry, int line);

} // namespace lpt
