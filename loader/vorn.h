#pragma once
#include "platform/byte_source.h"
#include "platform/console.h"
#include "platform/diagnostics.h"
#include "platform/resident_port.h"

// Runs vorn once: argv[0] is the program's name, argv[1..argc-1] the words
// of the command line. Returns the exit status (0 or 1). `diagnostics`, where
// the platform has them, hears of every load error and warning and of a
// missing resident; standard output is the same with or without them.
[[nodiscard]] int vorn_main(int argc, const char* const* argv, ConsoleOut& console,
                            ByteSource& macro_file, ResidentPort& resident,
                            Diagnostics* diagnostics = nullptr);
