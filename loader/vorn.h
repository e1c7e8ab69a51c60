#pragma once
#include "platform/byte_source.h"
#include "platform/console.h"
#include "platform/resident_port.h"

// Runs vorn once: argv[0] is the program's name, argv[1..argc-1] the words
// of the command line. Returns the exit status (0 or 1).
[[nodiscard]] int vorn_main(int argc, const char* const* argv, ConsoleOut& console,
                            ByteSource& macro_file, ResidentPort& resident);
