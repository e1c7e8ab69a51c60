#pragma once
// The PC character set, code page 437, as the printer's character ROM holds it.
#include <cstdint>
#include <string>

namespace lpt {

// The Unicode character that shows the glyph of this code page 437 byte.
[[nodiscard]] char32_t cp437_to_unicode(uint8_t byte);

// The same character in UTF-8, as text-drawing libraries take it.
[[nodiscard]] std::string cp437_to_utf8(uint8_t byte);

} // namespace lpt
