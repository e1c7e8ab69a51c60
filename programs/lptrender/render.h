#pragma once
// Draws a printer layout with cairo, as PDF, PNG or SVG.
#include "programs/lptrender/layout.h"
#include "programs/lptrender/page.h"

#include <cairo.h>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace lpt {

enum class OutputFormat { pdf, png, svg };

// The format an output file name asks for by its extension, in any case.
[[nodiscard]] std::optional<OutputFormat> format_of_path(std::string_view path);

// Draws one page of the layout; cr's units are points from the page's top left.
void draw_page(cairo_t* cr, const Layout& layout, const PageGeometry& geometry, int page);

// Writes the layout to out: a PDF with one page per sheet, or a PNG (at dpi
// pixels an inch) or an SVG with the sheets one below the other.
// Returns an empty string, or what went wrong.
[[nodiscard]] std::string render(const Layout& layout, const PageGeometry& geometry,
                                 OutputFormat format, int dpi, std::FILE* out);

} // namespace lpt
