#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>

// The PC character set (code page 437) against Unicode, for a UTF-8 terminal.
// Bytes 01h-1Fh and 7Fh are the screen's glyphs, not control characters;
// byte 00h shows as a blank.

// The Unicode character that a PC character-set byte shows as.
[[nodiscard]] char32_t cp437_to_unicode(uint8_t byte);

// The PC character-set byte that shows as code_point, if there is one.
// ASCII maps to itself; 00h is never the answer (a blank is 20h).
[[nodiscard]] std::optional<uint8_t> unicode_to_cp437(char32_t code_point);

// Writes the UTF-8 form of a PC character-set byte to out (room for 3 bytes)
// and returns its length.
std::size_t cp437_to_utf8(uint8_t byte, char* out);
