#include "programs/lptrender/render.h"

#include "keys/cp437.h"
#include "programs/lptrender/cell_font.h"
#include "programs/lptrender/pdf_render.h"

#include <array>
#include <cairo.h>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <vector>

namespace lpt {

namespace {

// Cairo's image surfaces stop at this many pixels a side.
constexpr double max_image_side = 32767;
// The whole PNG is drawn in memory before it is written: at 600 dpi a letter
// sheet takes 128 MiB, so a few sheets would take more than a preview should.
constexpr long long max_image_bytes = 256LL << 20;

// Box-drawing lines span the font's full height: sized so, they join from one
// paper line to the next, and scaled to the cell's width, from cell to cell.
void set_cell_font(cairo_t* cr, const FontShape& shape, double cell_width) {
    cairo_matrix_t matrix;
    cairo_matrix_init_scale(&matrix, cell_width / shape.advance, em_of(shape));
    cairo_set_font_matrix(cr, &matrix);
}

cairo_status_t write_to_stream(void* closure, const unsigned char* data, unsigned int length) {
    return static_cast<OutputStream*>(closure)->write(data, length) ? CAIRO_STATUS_SUCCESS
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

std::string status_text(cairo_status_t status) {
    return status == CAIRO_STATUS_SUCCESS ? std::string() : cairo_status_to_string(status);
}

// Cells waiting to be drawn in one type style: one cairo operation draws
// them all, where an operation a cell costs cairo's setup for each.
// Characters of Latin-1 and the others go in runs of their own, as they
// always have: where glyphs overlap, one operation blends them otherwise
// than two, and merged runs would change the image's pixels.
struct GlyphRun {
    double width = 0; // of every cell in the run
    bool latin = false;
    std::vector<cairo_glyph_t> glyphs;
};

// Draws the cells with cairo into one image, the pages one below the other.
// The cells of a page are gathered in runs, by type style, and drawn when
// the page ends.
class PngRenderer final : public Renderer {
public:
    PngRenderer(OutputStream& out, const PageGeometry& geometry, double scale, int width,
                int sheet_height)
        : surface_(
              cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, sheet_height * geometry.pages)),
          cr_(cairo_create(surface_)), geometry_(geometry), out_(out),
          sheet_height_(sheet_height / scale) {
        select_font(cr_);
        shape_ = measure_font(cr_);
        find_glyphs();
        cairo_save(cr_);
        cairo_set_source_rgb(cr_, 1, 1, 1);
        cairo_paint(cr_);
        cairo_restore(cr_);
        cairo_scale(cr_, scale, scale);
        for (int page = 1; page < geometry.pages; ++page) {
            cairo_save(cr_);
            cairo_translate(cr_, 0, page * sheet_height_);
            draw_perforation(cr_, geometry.width);
            cairo_restore(cr_);
        }
        cairo_set_source_rgb(cr_, 0, 0, 0);
    }
    ~PngRenderer() override {
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
    }
    PngRenderer(const PngRenderer&) = delete;
    PngRenderer& operator=(const PngRenderer&) = delete;

    void draw(const PagedGlyph& cell) override {
        if (cell.glyph.byte == ' ') {
            return;
        }
        if (cell.page != runs_page_) {
            flush_runs();
            runs_page_ = cell.page;
        }
        const double top = cell.page * sheet_height_ + top_of_row(geometry_, cell.row);
        GlyphRun& run = run_for(cell.glyph.width, latin_[cell.glyph.byte]);
        run.glyphs.push_back({glyph_[cell.glyph.byte], geometry_.left + cell.glyph.x,
                              top + baseline_below_top(shape_)});
        if (run.glyphs.size() >= max_run_glyphs) {
            show(run);
        }
    }

    std::string finish() override {
        flush_runs();
        cairo_status_t status = cairo_status(cr_);
        if (status == CAIRO_STATUS_SUCCESS) {
            status = cairo_surface_write_to_png_stream(surface_, write_to_stream, &out_);
        }
        return status_text(status);
    }

private:
    // A page as tall as a fitted one holds many cells: past this many a run
    // is drawn at once, so that memory stays bounded.
    static constexpr std::size_t max_run_glyphs = 16384;

    // The font's glyph of each byte, looked up once: the glyph of a
    // character is the font face's, whatever the size it is drawn at.
    void find_glyphs() {
        cairo_scaled_font_t* font = cairo_get_scaled_font(cr_);
        for (int byte = 0; byte < 256; ++byte) {
            latin_[byte] = cp437_to_unicode(static_cast<uint8_t>(byte)) <= 0xFF;
            const std::string text = utf8_of(static_cast<uint8_t>(byte));
            cairo_glyph_t* glyphs = nullptr;
            int count = 0;
            if (cairo_scaled_font_text_to_glyphs(font, 0, 0, text.c_str(), -1, &glyphs, &count,
                                                 nullptr, nullptr,
                                                 nullptr) == CAIRO_STATUS_SUCCESS &&
                count > 0) {
                glyph_[byte] = glyphs[0].index;
            }
            cairo_glyph_free(glyphs);
        }
    }

    // The run that gathers cells of this width and set, made when first asked for.
    GlyphRun& run_for(double width, bool latin) {
        for (GlyphRun& run : runs_) {
            if (run.width == width && run.latin == latin) {
                return run;
            }
        }
        GlyphRun& run = runs_.emplace_back();
        run.width = width;
        run.latin = latin;
        return run;
    }

    // Draws every cell still waiting.
    void flush_runs() {
        for (GlyphRun& run : runs_) {
            show(run);
        }
    }

    // Draws the run's cells in one operation and empties it.
    void show(GlyphRun& run) {
        if (run.glyphs.empty()) {
            return;
        }
        set_cell_font(cr_, shape_, run.width);
        cairo_show_glyphs(cr_, run.glyphs.data(), static_cast<int>(run.glyphs.size()));
        run.glyphs.clear();
    }

    cairo_surface_t* surface_;
    cairo_t* cr_;
    PageGeometry geometry_;
    FontShape shape_;
    OutputStream& out_;
    double sheet_height_; // points, whole pixels' worth
    std::array<unsigned long, 256> glyph_{};
    std::array<bool, 256> latin_{};
    std::vector<GlyphRun> runs_; // one a type style in use
    int runs_page_ = 0;
};

// The SVG is written by hand, cell by cell as a reference to the outline of
// its character, which is defined once at the end (cairo's own SVG surface
// holds the whole drawing and slows down with the square of its size).
class SvgRenderer final : public Renderer {
public:
    SvgRenderer(OutputStream& out, const PageGeometry& geometry)
        : out_(out), geometry_(geometry),
          scratch_(cairo_recording_surface_create(CAIRO_CONTENT_ALPHA, nullptr)),
          cr_(cairo_create(scratch_)) {
        select_font(cr_);
        shape_ = measure_font(cr_);
        begin();
    }
    ~SvgRenderer() override {
        for (cairo_path_t* outline : outlines_) {
            if (outline != nullptr) {
                cairo_path_destroy(outline);
            }
        }
        cairo_destroy(cr_);
        cairo_surface_destroy(scratch_);
    }
    SvgRenderer(const SvgRenderer&) = delete;
    SvgRenderer& operator=(const SvgRenderer&) = delete;

    void draw(const PagedGlyph& cell) override {
        if (cell.glyph.byte == ' ') {
            return;
        }
        const int style = style_of(cell.glyph);
        widths_[style] = cell.glyph.width;
        used_[style][cell.glyph.byte] = true;
        const double top = cell.page * geometry_.height + top_of_row(geometry_, cell.row);
        line_ = "<use xlink:href=\"#c";
        line_ += std::to_string(style);
        line_ += '-';
        line_ += std::to_string(cell.glyph.byte);
        line_ += "\" x=\"";
        append_fixed(line_, geometry_.left + cell.glyph.x);
        line_ += "\" y=\"";
        append_fixed(line_, top + baseline_below_top(shape_));
        line_ += "\"/>\n";
        out_.write(line_);
    }

    std::string finish() override {
        out_.write("</g>\n<defs>\n");
        for (int style = 0; style < style_count; ++style) {
            for (int byte = 0; byte < 256; ++byte) {
                if (used_[style][byte]) {
                    define(style, static_cast<uint8_t>(byte));
                }
            }
        }
        out_.write("</defs>\n</svg>\n");
        return status_text(cairo_status(cr_));
    }

private:
    static constexpr int style_count = 4;
    static constexpr double outline_scale = 1024;

    static int style_of(const PlacedGlyph& glyph) {
        return (glyph.condensed ? 1 : 0) + (glyph.double_width ? 2 : 0);
    }

    void begin() {
        const std::string width = number_text(geometry_.width);
        const std::string height = number_text(geometry_.height * geometry_.pages);
        out_.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<svg xmlns=\"http://www.w3.org/2000/svg\" "
                   "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"" +
                   width + "pt\" height=\"" + height + "pt\" viewBox=\"0 0 " + width + " " +
                   height + "\" version=\"1.1\">\n");
        char text[512];
        for (int page = 1; page < geometry_.pages; ++page) {
            // The perforation between continuous sheets.
            std::snprintf(text, sizeof text,
                          "<path style=\"fill:none;stroke-width:0.5;stroke:rgb(75%%,75%%,75%%);"
                          "stroke-dasharray:3;\" d=\"M 0 %.3f L %.3f %.3f\"/>\n",
                          page * geometry_.height, geometry_.width, page * geometry_.height);
            out_.write(text);
        }
        out_.write("<g style=\"fill:rgb(0%,0%,0%);fill-opacity:1;stroke:none;\">\n");
    }

    // The outline of one character in one type style, from its baseline. The
    // styles differ only in width, so each character's outline is taken from
    // the font once and stretched for the others.
    void define(int style, uint8_t byte) {
        const cairo_path_t* path = outline(byte);
        char text[160];
        std::snprintf(text, sizeof text, "<symbol overflow=\"visible\" id=\"c%d-%d\"><path d=\"",
                      style, byte);
        out_.write(text);
        const double stretch = widths_[style] / shape_.advance / outline_scale;
        for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
            write_path_part(&path->data[i], stretch);
        }
        out_.write("\"/></symbol>\n");
    }

    // A character's outline, outline_scale times the size of a cell as wide
    // as the font's advance: the font gives its points in 64ths of a unit,
    // so the outline is taken large and made small.
    const cairo_path_t* outline(uint8_t byte) {
        if (outlines_[byte] == nullptr) {
            outlines_[byte] =
                character_outline(cr_, byte, outline_scale, outline_scale * em_of(shape_));
        }
        return outlines_[byte];
    }

    void write_path_part(const cairo_path_data_t* part, double stretch) {
        struct Command {
            const char* letter;
            int points;
        };
        const Command command = [&]() -> Command {
            switch (part->header.type) {
            case CAIRO_PATH_MOVE_TO:
                return {"M", 1};
            case CAIRO_PATH_LINE_TO:
                return {"L", 1};
            case CAIRO_PATH_CURVE_TO:
                return {"C", 3};
            case CAIRO_PATH_CLOSE_PATH:
                break;
            }
            return {"Z", 0};
        }();
        line_ = command.letter;
        for (int p = 1; p <= command.points; ++p) {
            line_ += ' ';
            append_fixed(line_, part[p].point.x * stretch);
            line_ += ' ';
            append_fixed(line_, part[p].point.y / outline_scale);
        }
        line_ += ' ';
        out_.write(line_);
    }

    OutputStream& out_;
    PageGeometry geometry_;
    cairo_surface_t* scratch_;
    cairo_t* cr_;
    FontShape shape_;
    std::array<double, style_count> widths_{};
    std::array<cairo_path_t*, 256> outlines_{};
    std::string line_; // the text being written, kept for its memory
    std::array<std::array<bool, 256>, style_count> used_{};
};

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

// A PNG at one resolution: its pixels and the memory its image takes.
struct ImageSize {
    double width = 0;        // pixels
    double sheet_height = 0; // pixels, of one sheet
    double height = 0;       // pixels, of all the sheets one below the other
    double bytes = 0;        // four a pixel
};

ImageSize image_size(const PageGeometry& geometry, int dpi) {
    const double scale = dpi / 72.0;
    ImageSize size;
    // Whole pixels, without letting rounding noise add one (792 pt at 150 dpi is 1650).
    size.width = std::ceil(geometry.width * scale - 1e-6);
    size.sheet_height = std::ceil(geometry.height * scale - 1e-6);
    size.height = size.sheet_height * geometry.pages;
    size.bytes = size.width * 4 * size.height;
    return size;
}

bool within_limits(const ImageSize& size) {
    return size.width <= max_image_side && size.height <= max_image_side &&
           size.bytes <= max_image_bytes;
}

// The highest resolution below dpi whose image can be made, or 0.
int highest_fitting_dpi(const PageGeometry& geometry, int dpi) {
    for (int lower = dpi - 1; lower >= min_dpi; --lower) {
        if (within_limits(image_size(geometry, lower))) {
            return lower;
        }
    }
    return 0;
}

// Why an image cannot be made, and what to ask for instead.
std::string refusal(const PageGeometry& geometry, int dpi, const ImageSize& size) {
    constexpr double mib = 1 << 20;
    std::string reason =
        size.width > max_image_side || size.height > max_image_side
            ? "the image would be larger than 32767 pixels"
            : "the image would take " +
                  std::to_string(static_cast<long long>(std::ceil(size.bytes / mib))) +
                  " MiB, more than the " + std::to_string(max_image_bytes / (1 << 20)) +
                  " MiB an image may take";
    const int fitting = highest_fitting_dpi(geometry, dpi);
    if (fitting == 0) {
        return reason + "; even at " + std::to_string(min_dpi) +
               " dpi its pages make too large an image: write a PDF or SVG instead";
    }
    return reason + "; choose a lower resolution with -r (" + std::to_string(fitting) +
           " dpi or less for this input)";
}

std::unique_ptr<Renderer> make_png(const PageGeometry& geometry, int dpi, OutputStream& out,
                                   std::string& error) {
    const ImageSize size = image_size(geometry, dpi);
    if (!within_limits(size)) {
        error = refusal(geometry, dpi, size);
        return nullptr;
    }
    return std::make_unique<PngRenderer>(out, geometry, dpi / 72.0, static_cast<int>(size.width),
                                         static_cast<int>(size.sheet_height));
}

} // namespace

bool OutputStream::write(const void* data, std::size_t length) {
    if (error_ != 0) {
        return false;
    }
    errno = 0;
    if (std::fwrite(data, 1, length, file_) != length) {
        error_ = errno != 0 ? errno : EIO;
        return false;
    }
    return true;
}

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

std::unique_ptr<Renderer> make_renderer(OutputFormat format, const PageGeometry& geometry, int dpi,
                                        OutputStream& out, std::string& error) {
    switch (format) {
    case OutputFormat::pdf:
        return make_pdf_renderer(geometry, out);
    case OutputFormat::svg:
        return std::make_unique<SvgRenderer>(out, geometry);
    case OutputFormat::png:
        break;
    }
    return make_png(geometry, dpi, out, error);
}

} // namespace lpt
