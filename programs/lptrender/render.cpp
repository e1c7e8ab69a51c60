#include "programs/lptrender/render.h"

#include "platform/host/cp437.h"

#include <algorithm>
#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cctype>
#include <cmath>

namespace lpt {

namespace {

constexpr const char* font_family = "DejaVu Sans Mono";
constexpr double line_height = line_pitch * points_per_unit;
// Cairo's image surfaces stop at this many pixels a side.
constexpr double max_image_side = 32767;

// The UTF-8 form of a PC character-set byte, as cairo takes text.
std::string utf8_of(uint8_t byte) {
    char text[4] = {};
    cp437_to_utf8(byte, text);
    return text;
}

// The font's shape, per unit of font size.
struct FontShape {
    double advance = 0.6;    // of every character of the monospace font
    double box_top = -0.8;   // top of the vertical box-drawing line, from the baseline
    double box_height = 1.0; // its full height, which must fill the paper line
};

void select_font(cairo_t* cr) {
    cairo_select_font_face(cr, font_family, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_font_options_t* options = cairo_font_options_create();
    // Glyphs sit on the printer's grid, so the font must not round them to pixels.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
}

FontShape measure_font(cairo_t* cr) {
    constexpr double size = 1000;
    cairo_save(cr);
    cairo_set_font_size(cr, size);
    FontShape shape;
    cairo_text_extents_t extents;
    cairo_text_extents(cr, "M", &extents);
    if (extents.x_advance > 0) {
        shape.advance = extents.x_advance / size;
    }
    cairo_text_extents(cr, utf8_of(0xB3).c_str(), &extents);
    if (extents.height > 0) {
        shape.box_top = extents.y_bearing / size;
        shape.box_height = extents.height / size;
    }
    cairo_restore(cr);
    return shape;
}

// Box-drawing lines span the font's full height: sized so, they join from one
// paper line to the next, and scaled to the cell's width, from cell to cell.
void draw_glyph(cairo_t* cr, const FontShape& shape, const PlacedGlyph& glyph, double left,
                double top) {
    const double size = line_height / shape.box_height;
    cairo_matrix_t matrix;
    cairo_matrix_init_scale(&matrix, glyph.width / shape.advance, size);
    cairo_set_font_matrix(cr, &matrix);
    cairo_move_to(cr, left + glyph.x, top - shape.box_top * size);
    cairo_show_text(cr, utf8_of(glyph.byte).c_str());
}

cairo_status_t write_to_file(void* closure, const unsigned char* data, unsigned int length) {
    auto* file = static_cast<std::FILE*>(closure);
    return std::fwrite(data, 1, length, file) == length ? CAIRO_STATUS_SUCCESS
                                                        : CAIRO_STATUS_WRITE_ERROR;
}

// A light dashed line where one sheet of continuous paper meets the next.
void draw_perforation(cairo_t* cr, double width) {
    cairo_save(cr);
    cairo_set_source_rgb(cr, 0.75, 0.75, 0.75);
    cairo_set_line_width(cr, 0.5);
    const double dash = 3;
    cairo_set_dash(cr, &dash, 1, 0);
    cairo_move_to(cr, 0, 0);
    cairo_line_to(cr, width, 0);
    cairo_stroke(cr);
    cairo_restore(cr);
}

// Draws every sheet one below the other, each sheet_height device units apart.
void draw_stacked(cairo_t* cr, const Layout& layout, const PageGeometry& geometry, double scale,
                  double sheet_height) {
    for (int page = 0; page < geometry.pages; ++page) {
        cairo_save(cr);
        cairo_translate(cr, 0, page * sheet_height);
        cairo_scale(cr, scale, scale);
        if (page > 0) {
            draw_perforation(cr, geometry.width);
        }
        draw_page(cr, layout, geometry, page);
        cairo_restore(cr);
    }
}

std::string finish(cairo_surface_t* surface, cairo_t* cr) {
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    if (status == CAIRO_STATUS_SUCCESS) {
        status = cairo_surface_status(surface);
    }
    cairo_surface_destroy(surface);
    return status == CAIRO_STATUS_SUCCESS ? std::string() : cairo_status_to_string(status);
}

std::string render_pdf(const Layout& layout, const PageGeometry& geometry, std::FILE* out) {
    cairo_surface_t* surface =
        cairo_pdf_surface_create_for_stream(write_to_file, out, geometry.width, geometry.height);
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "lptrender");
    cairo_t* cr = cairo_create(surface);
    for (int page = 0; page < geometry.pages; ++page) {
        draw_page(cr, layout, geometry, page);
        cairo_show_page(cr);
    }
    return finish(surface, cr);
}

std::string render_svg(const Layout& layout, const PageGeometry& geometry, std::FILE* out) {
    cairo_surface_t* surface = cairo_svg_surface_create_for_stream(
        write_to_file, out, geometry.width, geometry.height * geometry.pages);
    cairo_svg_surface_set_document_unit(surface, CAIRO_SVG_UNIT_PT);
    cairo_t* cr = cairo_create(surface);
    draw_stacked(cr, layout, geometry, 1, geometry.height);
    return finish(surface, cr);
}

std::string render_png(const Layout& layout, const PageGeometry& geometry, int dpi,
                       std::FILE* out) {
    const double scale = dpi / 72.0;
    // Whole pixels, without letting rounding noise add one (792 pt at 150 dpi is 1650).
    const double width = std::ceil(geometry.width * dpi / 72.0 - 1e-6);
    const double sheet_height = std::ceil(geometry.height * dpi / 72.0 - 1e-6);
    if (width > max_image_side || sheet_height * geometry.pages > max_image_side) {
        return "the image would be larger than 32767 pixels; choose a lower resolution";
    }
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(width),
                                   static_cast<int>(sheet_height * geometry.pages));
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    draw_stacked(cr, layout, geometry, scale, sheet_height);
    cairo_status_t status = cairo_status(cr);
    if (status == CAIRO_STATUS_SUCCESS) {
        status = cairo_surface_write_to_png_stream(surface, write_to_file, out);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return status == CAIRO_STATUS_SUCCESS ? std::string() : cairo_status_to_string(status);
}

bool ends_with_case_blind(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) {
        return false;
    }
    const std::string_view tail = text.substr(text.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(tail[i])) != suffix[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<OutputFormat> format_of_path(std::string_view path) {
    if (ends_with_case_blind(path, ".pdf")) {
        return OutputFormat::pdf;
    }
    if (ends_with_case_blind(path, ".png")) {
        return OutputFormat::png;
    }
    if (ends_with_case_blind(path, ".svg")) {
        return OutputFormat::svg;
    }
    return std::nullopt;
}

void draw_page(cairo_t* cr, const Layout& layout, const PageGeometry& geometry, int page) {
    cairo_save(cr);
    select_font(cr);
    const FontShape shape = measure_font(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    // The paper only moves forward, so the glyphs come ordered by line.
    const auto on_earlier_page = [&](const PlacedGlyph& glyph) {
        return page_of_line(geometry, glyph.line) < page;
    };
    auto glyph = std::partition_point(layout.glyphs.begin(), layout.glyphs.end(), on_earlier_page);
    for (; glyph != layout.glyphs.end() && page_of_line(geometry, glyph->line) == page; ++glyph) {
        if (glyph->byte != ' ') {
            draw_glyph(cr, shape, *glyph, geometry.left, top_of_line(geometry, glyph->line));
        }
    }
    cairo_restore(cr);
}

std::string render(const Layout& layout, const PageGeometry& geometry, OutputFormat format, int dpi,
                   std::FILE* out) {
    switch (format) {
    case OutputFormat::pdf:
        return render_pdf(layout, geometry, out);
    case OutputFormat::svg:
        return render_svg(layout, geometry, out);
    case OutputFormat::png:
        break;
    }
    return render_png(layout, geometry, dpi, out);
}

} // namespace lpt
