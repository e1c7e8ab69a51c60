// KEYSTUFF: puts keys into the BIOS keyboard buffer, below every handler
// of interrupt 16h, as if they had been typed.
//
//   KEYSTUFF CODE...   each CODE a key code in 4 hexadecimal digits
//
// Uses interrupt 16h function 05h, which a resident hands on to the BIOS.
// Status 0, or 1 when the buffer was full or a word was not a key code.
#include <cstdint>

#include "platform/dos/command_line.h"
#include "platform/dos/dos.h"
#include "tests/dos/keyboard/bios_keys.h"

namespace {

// Interrupt 16h function 05h: false when the buffer is full.
[[nodiscard]] bool stuff(uint16_t key) {
    uint16_t ax = 0x0500;
    asm volatile("int $0x16" : "+a"(ax) : "c"(key) : "memory", "cc");
    return (ax & 0xff) == 0;
}

} // namespace

extern "C" int dos_main() {
    const CommandLine line("KEYSTUFF");
    for (int i = 1; i < line.argc(); ++i) {
        const int32_t key = hex_word(line.argv()[i]);
        if (key < 0 || !stuff(static_cast<uint16_t>(key))) {
            dos::print("KEYSTUFF: cannot put ");
            dos::print(line.argv()[i]);
            dos::print(" into the keyboard buffer\r\n");
            return 1;
        }
    }
    return 0;
}
