#pragma once
#include "platform/byte_source.h"
#include "platform/console.h"
#include "platform/diagnostics.h"
#include "platform/resident_port.h"

// How a load ended.
enum class LoadEnd : uint8_t {
    complete, // the file was read to its end
    failed,   // ended by an error, whose message has been printed
};

// What becomes of the resident's table before the first definition.
enum class TableStart : uint8_t {
    emptied, // reset (function 80h) once the file is open
    kept,    // the definitions are added to what it holds (the M option)
};

// Opens the macro file `file_name`, then (for TableStart::emptied) empties
// the table, then reads the file from its first byte to its end and
// installs every definition in the resident as soon as its closing quote
// has been read. A file that cannot be opened leaves the table as it was.
// Stops at the first error of any kind, after its message; definitions
// installed before it stay installed. With `diagnostics`, every error also
// goes there with its place and plain words, and so do the warnings: what
// the format lets pass without a word but a user hardly means.
[[nodiscard]] LoadEnd load_macro_file(const char* file_name, TableStart start, ConsoleOut& out,
                                      ByteSource& source, ResidentPort& port,
                                      Diagnostics* diagnostics = nullptr);
