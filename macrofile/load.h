#pragma once
#include "platform/byte_source.h"
#include "platform/console.h"
#include "platform/resident_port.h"

// How a load ended.
enum class LoadEnd : uint8_t {
    complete, // the file was read to its end
    failed,   // ended by an error, whose message has been printed
};

// Reads the macro file `file_name` from its first byte to its end and
// installs every definition in the resident as soon as its closing quote
// has been read. Stops at the first error of any kind, after its message;
// definitions installed before it stay installed.
[[nodiscard]] LoadEnd load_macro_file(const char* file_name, ConsoleOut& out, ByteSource& source,
                                      ResidentPort& port);
