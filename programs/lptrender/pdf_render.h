#pragma once
// The PDF, written by hand: one page a sheet, written out as soon as the
// cells have gone past it, its text in one Type 3 font of the characters'
// outlines whose codes are the PC character-set bytes themselves.
#include "programs/lptrender/render.h"

#include <memory>

namespace lpt {

[[nodiscard]] std::unique_ptr<Renderer> make_pdf_renderer(const PageGeometry& geometry,
                                                          OutputStream& out);

} // namespace lpt
