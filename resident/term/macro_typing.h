#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/resident_port.h"

// The bytes of one key with no character, as the child's terminal would
// send them (scan code in, bytes out; empty when it has none).
using ScanSequence = std::function<std::string(uint8_t scan)>;

// Appends to `out` what typing the macro text in `text` (zero-terminated,
// scan-code pairs FFh s) sends into the child's terminal:
//   - a character as UTF-8 through the PC character set (code page 437);
//   - 0Dh as CR, every other control character (01h-1Fh, 7Fh) as itself;
//   - a scan-code pair as the key's sequence from `scan_sequence`, the
//     cursor keys in the form the cursor-key mode asks for (ESC O A in
//     application mode, ESC [ A in normal mode); Alt and a character key
//     as Esc and the key's character; NUL (FFh 00h or FFh 03h) as the byte
//     00h. A pair no terminal key gives types nothing.
// The text is walked as the listing walks it (FFh 00h is a pair, not the
// end); nothing past the buffer's 256 bytes is read, and a pair cut off by
// the buffer's end types nothing.
void type_macro_text(const TextBuffer& text, bool application_cursor_keys,
                     const ScanSequence& scan_sequence, std::string& out);

// The form of a cursor key's sequence for the cursor-key mode: ESC O x in
// application mode, ESC [ x in normal mode, for x one of A B C D H F;
// any other sequence unchanged.
[[nodiscard]] std::string in_cursor_key_mode(std::string sequence, bool application);
