#include "programs/lptrender/pdf_render.h"

#include "keys/cp437.h"
#include "programs/lptrender/cell_font.h"

#include <algorithm>
#include <array>
#include <cairo.h>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>
#include <zlib.h>

namespace lpt {

namespace {

// Objects of fixed numbers. Each page then takes two, the page and its
// content, and the font's character procedures and map follow the last.
constexpr int catalog_object = 1;
constexpr int pages_object = 2;
constexpr int font_object = 3;
constexpr int info_object = 4;
constexpr int first_page_object = 5;

// The font's glyph space: a thousand units an em, both ways. A cell's width
// comes from the text matrix's horizontal scale, so one font serves every
// type style.
constexpr double glyph_units = 1000;

void append_hex(std::string& out, unsigned value, int digits) {
    static constexpr char hex[] = "0123456789ABCDEF";
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
        out += hex[(value >> shift) & 15];
    }
}

// A glyph's name in the font's encoding. Letters go by their own names: PDF
// readers that turn text back into characters judge a Type 3 font's size by
// the width of its "m".
std::string glyph_name(uint8_t byte) {
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z')) {
        return std::string(1, static_cast<char>(byte));
    }
    std::string name = "g";
    append_hex(name, byte, 2);
    return name;
}

void append_number(std::string& out, long long value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, end.ptr);
}

// A glyph's outline as PDF path operators in the font's glyph space, and
// the box around it.
struct GlyphOutline {
    std::string operators;
    double left = 0, bottom = 0, right = 0, top = 0;
    bool inked = false; // a line or curve was drawn

    // Writes the points of one part of cairo's path and its operator.
    void add(const cairo_path_data_t* part, int points, const char* op) {
        for (int p = 1; p <= points; ++p) {
            // The glyph space counts upwards, cairo's path downwards.
            const double x = part[p].point.x;
            const double y = -part[p].point.y;
            left = inked ? std::min(left, x) : x;
            right = inked ? std::max(right, x) : x;
            bottom = inked ? std::min(bottom, y) : y;
            top = inked ? std::max(top, y) : y;
            inked = true;
            append_fixed(operators, x, 0);
            operators += ' ';
            append_fixed(operators, y, 0);
            operators += ' ';
        }
        operators += op;
        operators += '\n';
    }
};

// cairo's path of a character ends with a move to its advance, and a
// closed part with a move back to its start: a move goes into the outline
// only when a line or a curve follows it.
GlyphOutline outline_of(const cairo_path_t& path) {
    GlyphOutline outline;
    const cairo_path_data_t* move = nullptr;
    bool open = false;
    for (int i = 0; i < path.num_data; i += path.data[i].header.length) {
        const cairo_path_data_t* part = &path.data[i];
        switch (part->header.type) {
        case CAIRO_PATH_MOVE_TO:
            move = part;
            break;
        case CAIRO_PATH_LINE_TO:
        case CAIRO_PATH_CURVE_TO:
            if (move != nullptr) {
                outline.add(move, 1, "m");
                move = nullptr;
                open = true;
            }
            if (open) {
                const bool line = part->header.type == CAIRO_PATH_LINE_TO;
                outline.add(part, line ? 1 : 3, line ? "l" : "c");
            }
            break;
        case CAIRO_PATH_CLOSE_PATH:
            if (open) {
                outline.operators += "h\n";
                open = false;
            }
            break;
        }
    }
    return outline;
}

class PdfRenderer final : public Renderer {
public:
    PdfRenderer(const PageGeometry& geometry, OutputStream& out)
        : out_(out), geometry_(geometry),
          scratch_(cairo_recording_surface_create(CAIRO_CONTENT_ALPHA, nullptr)),
          cr_(cairo_create(scratch_)) {
        select_font(cr_);
        shape_ = measure_font(cr_);
        // Never an empty font, even for a stream that prints only spaces.
        used_[' '] = true;
        emit("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
        media_box_ =
            "[0 0 " + number_text(geometry_.width) + " " + number_text(geometry_.height) + "]";
    }
    ~PdfRenderer() override {
        cairo_destroy(cr_);
        cairo_surface_destroy(scratch_);
    }
    PdfRenderer(const PdfRenderer&) = delete;
    PdfRenderer& operator=(const PdfRenderer&) = delete;

    void draw(const PagedGlyph& cell) override {
        const uint8_t byte = cell.glyph.byte;
        if (byte == ' ') {
            return;
        }
        while (page_ < cell.page) {
            end_page();
        }
        used_[byte] = true;
        const double x = geometry_.left + cell.glyph.x;
        const double y =
            geometry_.height - top_of_row(geometry_, cell.row) - baseline_below_top(shape_);
        if (!continues_segment(x, y, cell.glyph.width)) {
            start_segment(x, y, cell.glyph.width);
        }
        if (byte == '(' || byte == ')' || byte == '\\') {
            content_ += '\\';
        }
        content_ += static_cast<char>(byte);
        next_x_ = x + cell.glyph.width;
    }

    std::string finish() override {
        while (page_ < geometry_.pages) {
            end_page();
        }
        const int font_start = first_page_object + 2 * geometry_.pages;
        write_font(font_start);
        write_pages();
        begin_object(catalog_object);
        emit("<</Type/Catalog/Pages 2 0 R>>\n");
        end_object();
        begin_object(info_object);
        emit("<</Creator(lptrender)/Producer(lptrender)>>\n");
        end_object();
        write_cross_references();
        return status_text_.empty() && cairo_status(cr_) != CAIRO_STATUS_SUCCESS
                   ? cairo_status_to_string(cairo_status(cr_))
                   : status_text_;
    }

private:
    // A segment is a run of cells side by side on one line in one width:
    // one text string, placed once.
    [[nodiscard]] bool continues_segment(double x, double y, double width) const {
        return in_segment_ && width == segment_width_ && y == segment_y_ &&
               std::abs(x - next_x_) < 1e-6;
    }

    void start_segment(double x, double y, double width) {
        if (content_.empty()) {
            content_ = "BT\n/F1 ";
            append_fixed(content_, em_of(shape_), 6);
            content_ += " Tf\n";
        }
        close_segment();
        // The glyphs advance by the font's own advance, stretched to the cell.
        append_fixed(content_, width / (shape_.advance * em_of(shape_)), 6);
        content_ += " 0 0 1 ";
        append_fixed(content_, x);
        content_ += ' ';
        append_fixed(content_, y);
        content_ += " Tm(";
        in_segment_ = true;
        segment_width_ = width;
        segment_y_ = y;
    }

    void close_segment() {
        if (in_segment_) {
            content_ += ")Tj\n";
            in_segment_ = false;
        }
    }

    // Writes the page being gathered and its content, and goes on to the next.
    void end_page() {
        const int page_number = first_page_object + 2 * page_;
        std::string page =
            "<</Type/Page/Parent 2 0 R/MediaBox" + media_box_ + "/Resources<</Font<</F1 3 0 R>>>>";
        if (!content_.empty()) {
            close_segment();
            content_ += "ET\n";
            page += "/Contents ";
            append_number(page, page_number + 1);
            page += " 0 R";
        }
        page += ">>\n";
        begin_object(page_number);
        emit(page);
        end_object();
        if (!content_.empty()) {
            write_stream(page_number + 1, content_);
            content_.clear();
        }
        ++page_;
    }

    void write_pages() {
        begin_object(pages_object);
        std::string text = "<</Type/Pages/Count ";
        append_number(text, geometry_.pages);
        text += "/Kids[";
        for (int page = 0; page < geometry_.pages; ++page) {
            append_number(text, first_page_object + 2 * page);
            text += page % 10 == 9 ? " 0 R\n" : " 0 R ";
            if (text.size() > 4096) {
                emit(text);
                text.clear();
            }
        }
        text += "]>>\n";
        emit(text);
        end_object();
    }

    // What the font dictionary names of its glyphs, gathered as their
    // procedures are written.
    struct Glyphs {
        std::string procedures = "<<"; // name -> procedure object
        std::string differences = "["; // code -> name
        int first = -1;                // the lowest code used
        int last = -1;                 // the highest
        std::array<double, 4> box{0, 0, 0, 0};
    };

    // The font: the outline of each character used, its codes' widths, and
    // the map from its codes back to the characters, for copying text out.
    void write_font(int first_object) {
        int object = first_object;
        Glyphs glyphs;
        for (int byte = 0; byte < 256; ++byte) {
            if (used_[byte]) {
                write_glyph(static_cast<uint8_t>(byte), object++, glyphs);
            }
        }
        glyphs.procedures += ">>";
        glyphs.differences += "]";
        const int map_object = object;
        write_stream(map_object, unicode_map());
        begin_object(font_object);
        emit(font_dictionary(glyphs, map_object));
        end_object();
        objects_ = map_object + 1;
    }

    void write_glyph(uint8_t byte, int object, Glyphs& glyphs) {
        glyphs.first = glyphs.first < 0 ? byte : glyphs.first;
        glyphs.last = byte;
        write_stream(object, glyph_procedure(byte, glyphs.box));
        const std::string name = glyph_name(byte);
        glyphs.procedures += "/" + name + " ";
        append_number(glyphs.procedures, object);
        glyphs.procedures += " 0 R\n";
        append_number(glyphs.differences, byte);
        glyphs.differences += "/" + name + "\n";
    }

    [[nodiscard]] std::string font_dictionary(const Glyphs& glyphs, int map_object) const {
        std::string font = "<</Type/Font/Subtype/Type3/FontBBox[";
        for (double edge : glyphs.box) {
            append_fixed(font, edge, 0);
            font += ' ';
        }
        font += "]/FontMatrix[0.001 0 0 0.001 0 0]/CharProcs " + glyphs.procedures +
                "/Encoding<</Type/Encoding/Differences" + glyphs.differences + ">>/FirstChar ";
        append_number(font, glyphs.first);
        font += "/LastChar ";
        append_number(font, glyphs.last);
        font += "/Widths[";
        for (int byte = glyphs.first; byte <= glyphs.last; ++byte) {
            append_fixed(font, shape_.advance * glyph_units, 3);
            font += byte % 16 == 15 ? '\n' : ' ';
        }
        font += "]/Resources<<>>/ToUnicode ";
        append_number(font, map_object);
        font += " 0 R>>\n";
        return font;
    }

    // A character's glyph: its advance and box, then its outline filled.
    // `box` grows to hold the glyph's.
    std::string glyph_procedure(uint8_t byte, std::array<double, 4>& box) {
        cairo_path_t* path = character_outline(cr_, byte, glyph_units, glyph_units);
        const GlyphOutline outline = outline_of(*path);
        if (status_text_.empty() && path->status != CAIRO_STATUS_SUCCESS) {
            status_text_ = cairo_status_to_string(path->status);
        }
        cairo_path_destroy(path);
        const std::array<double, 4> edges{std::floor(outline.left), std::floor(outline.bottom),
                                          std::ceil(outline.right), std::ceil(outline.top)};
        std::string procedure;
        append_fixed(procedure, shape_.advance * glyph_units, 3);
        procedure += " 0 ";
        for (double edge : edges) {
            append_fixed(procedure, edge, 0);
            procedure += ' ';
        }
        procedure += "d1\n";
        if (outline.inked) {
            procedure += outline.operators + "f\n";
            box = {std::min(box[0], edges[0]), std::min(box[1], edges[1]),
                   std::max(box[2], edges[2]), std::max(box[3], edges[3])};
        }
        return procedure;
    }

    // The font's codes are the PC character-set bytes: each goes back to
    // its Unicode character.
    std::string unicode_map() const {
        std::string map = "/CIDInit/ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                          "/CIDSystemInfo<</Registry(Adobe)/Ordering(UCS)/Supplement 0>>def\n"
                          "/CMapName/Adobe-Identity-UCS def\n/CMapType 2 def\n"
                          "1 begincodespacerange\n<00><FF>\nendcodespacerange\n";
        std::vector<uint8_t> codes;
        for (int byte = 0; byte < 256; ++byte) {
            if (used_[byte]) {
                codes.push_back(static_cast<uint8_t>(byte));
            }
        }
        // At most a hundred to a block.
        for (std::size_t start = 0; start < codes.size(); start += 100) {
            const std::size_t end = std::min(codes.size(), start + 100);
            append_number(map, static_cast<long long>(end - start));
            map += " beginbfchar\n";
            for (std::size_t i = start; i < end; ++i) {
                map += '<';
                append_hex(map, codes[i], 2);
                map += "><";
                append_hex(map, cp437_to_unicode(codes[i]), 4);
                map += ">\n";
            }
            map += "endbfchar\n";
        }
        map += "endcmap\nCMapName currentdict/CMap defineresource pop\nend\nend\n";
        return map;
    }

    // Writes `data` as a stream object, compressed.
    void write_stream(int object, std::string_view data) {
        uLongf length = compressBound(static_cast<uLong>(data.size()));
        squeezed_.resize(length);
        const bool compressed =
            compress2(reinterpret_cast<Bytef*>(squeezed_.data()), &length,
                      reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                      Z_DEFAULT_COMPRESSION) == Z_OK;
        // A stream zlib cannot compress (out of memory) goes as it is.
        const std::string_view body =
            compressed ? std::string_view(squeezed_.data(), length) : data;
        begin_object(object);
        std::string head = "<</Length ";
        append_number(head, static_cast<long long>(body.size()));
        head += compressed ? "/Filter/FlateDecode>>\nstream\n" : ">>\nstream\n";
        emit(head);
        emit(body);
        emit("\nendstream\n");
        end_object();
    }

    void begin_object(int number) {
        if (offsets_.size() <= static_cast<std::size_t>(number)) {
            offsets_.resize(static_cast<std::size_t>(number) + 1, 0);
        }
        offsets_[static_cast<std::size_t>(number)] = written_;
        std::string head;
        append_number(head, number);
        head += " 0 obj\n";
        emit(head);
    }

    void end_object() { emit("endobj\n"); }

    void write_cross_references() {
        const long long start = written_;
        std::string table = "xref\n0 ";
        append_number(table, objects_);
        table += "\n0000000000 65535 f \n";
        char entry[32];
        for (int object = 1; object < objects_; ++object) {
            std::snprintf(entry, sizeof entry, "%010lld 00000 n \n",
                          offsets_[static_cast<std::size_t>(object)]);
            table += entry;
            if (table.size() > 4096) {
                emit(table);
                table.clear();
            }
        }
        table += "trailer\n<</Size ";
        append_number(table, objects_);
        table += "/Root 1 0 R/Info 4 0 R>>\nstartxref\n";
        append_number(table, start);
        table += "\n%%EOF\n";
        emit(table);
    }

    void emit(std::string_view text) {
        out_.write(text);
        written_ += static_cast<long long>(text.size());
    }

    OutputStream& out_;
    PageGeometry geometry_;
    cairo_surface_t* scratch_;
    cairo_t* cr_;
    FontShape shape_;
    std::string media_box_;
    std::string content_; // the page being gathered
    std::vector<char> squeezed_;
    bool in_segment_ = false;
    double segment_width_ = 0;
    double segment_y_ = 0;
    double next_x_ = 0;
    int page_ = 0;
    int objects_ = first_page_object;
    std::array<bool, 256> used_{};
    std::vector<long long> offsets_; // of each object, by number
    long long written_ = 0;
    std::string status_text_;
};

} // namespace

std::unique_ptr<Renderer> make_pdf_renderer(const PageGeometry& geometry, OutputStream& out) {
    return std::make_unique<PdfRenderer>(geometry, out);
}

} // namespace lpt
