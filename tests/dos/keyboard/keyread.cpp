// KEYREAD: reads keys as a program does and writes what it got, one line
// each, so that a test compares the codes exactly.
//
//   KEYREAD 00 | 10   reads through interrupt 16h function 00h or 10h and
//                     writes each key code in 4 hexadecimal digits
//   KEYREAD 01 | 11   peeks through 01h or 11h first and writes the code
//                     the peek reported; then reads the key through 00h or
//                     10h and writes "peek XXXX read YYYY" if the read key
//                     differs. A peek that finds no key writes "none".
//   KEYREAD 08        reads through interrupt 21h function 08h (DOS) and
//                     writes each byte in 2 hexadecimal digits
//
// Reads until the key '#' (0423h; the byte 23h through DOS), which is not
// written, or 300 keys. A peek that finds nothing ends the run as well.
#include <cstdint>

#include "platform/dos/command_line.h"
#include "platform/dos/dos.h"
#include "tests/dos/keyboard/bios_keys.h"

namespace {

constexpr uint16_t end_key = 0x0423;
constexpr uint16_t max_keys = 300;

void print_hex(uint16_t value, uint8_t digits) {
    char text[5] = {};
    for (uint8_t i = 0; i < digits; ++i) {
        const auto nibble = static_cast<uint8_t>(value >> (4 * (digits - 1 - i)) & 0xf);
        text[i] = static_cast<char>(nibble < 10 ? '0' + nibble : 'A' + nibble - 10);
    }
    dos::print(text);
}

[[nodiscard]] uint8_t dos_read() {
    uint16_t ax = 0x0800;
    asm volatile("int $0x21" : "+a"(ax) : : "memory", "cc");
    return static_cast<uint8_t>(ax);
}

void read_keys(uint8_t function) {
    for (uint16_t n = 0; n < max_keys; ++n) {
        const uint16_t key = bios_read(function);
        if (key == end_key) {
            return;
        }
        print_hex(key, 4);
        dos::print("\r\n");
    }
}

void peek_keys(uint8_t function) {
    const auto read_function = static_cast<uint8_t>(function & 0x10);
    for (uint16_t n = 0; n < max_keys; ++n) {
        uint16_t key = 0;
        if (!bios_peek(function, key)) {
            dos::print("none\r\n");
            return;
        }
        const uint16_t read = bios_read(read_function);
        if (key == end_key && read == end_key) {
            return;
        }
        print_hex(key, 4);
        if (read != key) {
            dos::print(" peek read ");
            print_hex(read, 4);
        }
        dos::print("\r\n");
    }
}

void dos_keys() {
    for (uint16_t n = 0; n < max_keys; ++n) {
        const uint8_t byte = dos_read();
        if (byte == static_cast<uint8_t>(end_key)) {
            return;
        }
        print_hex(byte, 2);
        dos::print("\r\n");
    }
}

} // namespace

extern "C" int dos_main() {
    const CommandLine line("KEYREAD");
    const char* mode = line.argc() == 2 ? line.argv()[1] : "";
    const bool known = mode[0] != 0 && mode[1] != 0 && mode[2] == 0;
    const auto function =
        static_cast<uint8_t>(known ? (mode[0] - '0') << 4 | (mode[1] - '0') : 0xff);
    switch (function) {
    case 0x00:
    case 0x10:
        read_keys(function);
        return 0;
    case 0x01:
    case 0x11:
        peek_keys(function);
        return 0;
    case 0x08:
        dos_keys();
        return 0;
    default:
        dos::print("usage: KEYREAD 00 | 01 | 10 | 11 | 08\r\n");
        return 2;
    }
}
