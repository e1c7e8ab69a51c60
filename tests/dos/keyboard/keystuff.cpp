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

namespace {

// A key code of exactly 4 hexadecimal digits, or -1.
[[nodiscard]] int32_t hex_word(const char* text) {
    int32_t value = 0;
    uint8_t digits = 0;
    for (; *text != 0; ++text, ++digits) {
        const char c = *text;
        int32_t digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        }
        if (digit < 0 || digits == 4) {
            return -1;
        }
        value = value * 16 + digit;
    }
    return digits == 4 ? value : -1;
}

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
