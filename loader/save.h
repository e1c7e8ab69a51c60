#pragma once
#include <cstdint>

#include "platform/console.h"
#include "platform/resident_port.h"

// Writes every macro the resident holds as a macro file that loads back to
// the same table, byte for byte: one definition a line, every key written
// in a form the key parser is shown to read back as the same key (a "<" in
// a text as \<, a line feed byte as <^J>, a key without a name by the F
// rule). Returns the number of records that no macro file can hold (a
// trigger the key parser never gives), which are left out.
[[nodiscard]] uint16_t save_macro_table(ConsoleOut& out, ResidentPort& port);

// Writes one record as save_macro_table() writes it: one definition line.
// False, and nothing written, when no macro file can hold its trigger.
[[nodiscard]] bool save_macro_record(ConsoleOut& out, uint16_t trigger, const TextBuffer& text);
