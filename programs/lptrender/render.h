#pragma once
// Draws a printer's pages as PDF, PNG or SVG, as the stream comes: no more of
// the stream than one page's cells is held. cairo draws the PNG; the PDF and
// the SVG are written by hand, with the characters' outlines from cairo.
#include "programs/lptrender/layout.h"
#include "programs/lptrender/page.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lpt {

enum class OutputFormat { pdf, png, svg };

// PNG resolutions, in pixels an inch.
inline constexpr int min_dpi = 10;
inline constexpr int max_dpi = 600;

// The format an output file name asks for by its extension, in any case.
[[nodiscard]] std::optional<OutputFormat> format_of_path(std::string_view path);

// Where the output goes. The first write that fails is remembered with the
// system's reason, so that a full disk is told as one.
class OutputStream {
public:
    explicit OutputStream(std::FILE* file) : file_(file) {}
    // False once any write has failed.
    bool write(const void* data, std::size_t length);
    bool write(std::string_view text) { return write(text.data(), text.size()); }
    // errno of the first failed write, or 0.
    [[nodiscard]] int error() const { return error_; }

private:
    std::FILE* file_;
    int error_ = 0;
};

// Draws the cells of a stream, page after page.
class Renderer {
public:
    virtual ~Renderer() = default;
    // Draws one cell; cells come in page order.
    virtual void draw(const PagedGlyph& cell) = 0;
    // Writes the rest of the output: an empty string, or what went wrong.
    [[nodiscard]] virtual std::string finish() = 0;
};

// A renderer writing to out: a PDF with one page per sheet, or a PNG (at dpi
// pixels an inch) or an SVG with the sheets one below the other. Nothing, and
// the reason in error, when the output cannot be made: a PNG larger than 32767
// pixels a side or than 256 MiB in memory, with the resolution that would do.
[[nodiscard]] std::unique_ptr<Renderer> make_renderer(OutputFormat format,
                                                      const PageGeometry& geometry, int dpi,
                                                      OutputStream& out, std::string& error);

} // namespace lpt
