#pragma once
#include "platform/byte_source.h"
#include "platform/console.h"
#include "platform/resident_port.h"

// Reads the macro file `file_name` from its first byte to its end and
// installs every definition in the resident as soon as its closing quote
// has been read; at the end of the file it prints the listing. Returns the
// exit status that ends the program: 0 after a complete load, 1 after the
// first error of any kind (its message printed, no listing).
[[nodiscard]] int load_macro_file(const char* file_name, ConsoleOut& out, ByteSource& source,
                                  ResidentPort& port);
