// Fuzz target: lptrender's printer model and page breaks on any byte stream.
// The first byte picks the page size and --one-per-page; the rest is the
// printer stream. Checked: every cell lies on the 8-inch line and on a page
// row the page has, cells come in paper and page order, a new copy only
// ever starts a page at its top, the extent covers every cell, and the page
// geometry keeps every cell on the paper within its size limits.
#include <cstddef>
#include <cstdint>

#include "programs/lptrender/page.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

constexpr lpt::PageSize sizes[] = {lpt::PageSize::letter, lpt::PageSize::a4, lpt::PageSize::fit};
constexpr double slack = 1e-6;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const lpt::PageSize page_size = sizes[data[0] % 3];
    const bool one_per_page = (data[0] & 4) != 0;
    const int lines_per_page = lpt::lines_per_page(page_size);
    lpt::PagedPrinter printer(lines_per_page, one_per_page);
    int last_line = 0;
    int last_page = 0;
    int last_row = 0;
    int tallest = 0;
    double widest = 0;
    for (size_t i = 1; i < size; ++i) {
        const auto cell = printer.feed(data[i]);
        if (!cell)
            continue;
        const lpt::PlacedGlyph& glyph = cell->glyph;
        FUZZ_CHECK(lpt::is_printable(glyph.byte));
        FUZZ_CHECK(glyph.x >= 0 && glyph.width > 0);
        FUZZ_CHECK(glyph.x + glyph.width <= lpt::carriage_width * lpt::points_per_unit + slack);
        FUZZ_CHECK(glyph.line >= last_line);
        FUZZ_CHECK(cell->page >= last_page);
        FUZZ_CHECK(cell->row >= 0 && cell->row < lines_per_page);
        if (cell->page == last_page && glyph.line == last_line)
            FUZZ_CHECK(cell->row == last_row);
        if (cell->page > last_page && glyph.starts_copy && one_per_page)
            FUZZ_CHECK(cell->row == 0);
        last_line = glyph.line;
        last_page = cell->page;
        last_row = cell->row;
        tallest = tallest > cell->row + 1 ? tallest : cell->row + 1;
        widest = widest > glyph.x + glyph.width ? widest : glyph.x + glyph.width;
    }
    const lpt::StreamExtent extent = printer.extent();
    FUZZ_CHECK(extent.pages == last_page + 1);
    FUZZ_CHECK(extent.tallest == tallest);
    FUZZ_CHECK(extent.width >= widest - slack && extent.width <= widest + slack);
    FUZZ_CHECK(extent.lines == 0 || extent.lines == last_line + 1);
    // The same stream measured in one go comes out the same.
    const lpt::StreamExtent again =
        lpt::measure_stream({data + 1, size - 1}, page_size, one_per_page);
    FUZZ_CHECK(again.pages == extent.pages && again.tallest == extent.tallest);
    const lpt::PageGeometry geometry = lpt::page_geometry(page_size, extent);
    FUZZ_CHECK(geometry.pages == extent.pages);
    FUZZ_CHECK(geometry.height <= 200 * 72 + slack);
    FUZZ_CHECK(lpt::top_of_row(geometry, tallest) <= geometry.height + slack);
    FUZZ_CHECK(geometry.left + extent.width <= geometry.width + slack);
    return 0;
}
