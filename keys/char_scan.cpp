#include "keys/char_scan.h"

namespace {

// The keys of the US layout, each typing an unshifted and a shifted
// character, with scan codes that run on by one along each row.
struct KeyRow {
    uint8_t first_scan;
    const char* unshifted;
    const char* shifted;
};
// clang-format off
constexpr KeyRow key_rows[] = {
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
    {0x39, " ",            " "},
};
// clang-format on

constexpr uint8_t printable_first = 0x20;
constexpr uint8_t printable_last = 0x7E;

struct CharScanTable {
    uint8_t scan[printable_last - printable_first + 1] = {};
};

constexpr CharScanTable build_char_scan() {
    CharScanTable table;
    for (const KeyRow& row : key_rows) {
        for (int i = 0; row.unshifted[i] != 0; ++i) {
            const auto scan = static_cast<uint8_t>(row.first_scan + i);
            table.scan[row.unshifted[i] - printable_first] = scan;
            table.scan[row.shifted[i] - printable_first] = scan;
        }
    }
    return table;
}
constexpr CharScanTable char_scan_table = build_char_scan();

} // namespace

uint8_t char_scan(uint8_t c) {
    if (c < printable_first || c > printable_last) {
        return 0;
    }
    return char_scan_table.scan[c - printable_first];
}
