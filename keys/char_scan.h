#pragma once
#include <cstdint>

// The scan code of the key that types `c` on the US layout, shifted or not;
// 0 for a character that no key of the table types (outside 20h to 7Eh).
[[nodiscard]] uint8_t char_scan(uint8_t c);
