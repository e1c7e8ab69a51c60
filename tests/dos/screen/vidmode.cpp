// VIDMODE: sets or shows the display mode through the BIOS (interrupt 10h).
//
//   VIDMODE HH   sets mode HH (2 hexadecimal digits; bit 7 keeps the screen)
//   VIDMODE      prints "mode HH columns N" as function 0Fh reports them
#include <cstdint>

#include "platform/dos/command_line.h"
#include "platform/dos/dos.h"

namespace {

[[nodiscard]] int32_t hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

[[nodiscard]] uint16_t video(uint16_t ax) {
    asm volatile("pushl %%ebp\n\t"
                 "int $0x10\n\t"
                 "popl %%ebp"
                 : "+a"(ax)
                 :
                 : "bx", "cx", "dx", "si", "di", "memory", "cc");
    return ax;
}

} // namespace

extern "C" int dos_main() {
    const CommandLine line("VIDMODE");
    if (line.argc() == 1) {
        const uint16_t ax = video(0x0f00);
        const char digits[] = "0123456789ABCDEF";
        const char mode[] = {digits[(ax >> 4) & 0xf], digits[ax & 0xf], 0};
        dos::print("mode ");
        dos::print(mode);
        dos::print(" columns ");
        dos::print_number(ax >> 8);
        dos::print("\r\n");
        return 0;
    }
    const char* word = line.argv()[1];
    const int32_t high = hex_digit(word[0]);
    const int32_t low = high < 0 ? -1 : hex_digit(word[1]);
    if (line.argc() != 2 || low < 0 || word[2] != 0) {
        dos::print("usage: VIDMODE [HH]\r\n");
        return 2;
    }
    (void)video(static_cast<uint16_t>(high << 4 | low));
    return 0;
}
