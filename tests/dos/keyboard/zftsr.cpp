// ZFTSR: stays resident with a handler of interrupt 16h that answers
// functions 00h and 10h with ZF set (or clear, after function F0h with
// CL = 0), for the tests of a program above it that must not take ZF as
// "no key" there. It also counts the Ctrl-Breaks that reach interrupt 1Bh
// below VR.COM (function F1h answers the count). Installed before VR.COM;
// it is never removed.
#include <cstdint>

#include "platform/dos/dos.h"

extern "C" {
extern uint16_t zf_old16[2];
extern const uint8_t zf_isr16[];
extern uint16_t zf_old1b[2];
extern const uint8_t zf_isr1b[];
extern uint8_t __bss_end[];
}

extern "C" int dos_main() {
    const dos::FarPointer old = dos::get_vector(0x16);
    zf_old16[0] = old.offset;
    zf_old16[1] = old.segment;
    dos::set_vector(
        0x16, {static_cast<uint16_t>(reinterpret_cast<uintptr_t>(zf_isr16)), dos::own_segment()});
    const dos::FarPointer old1b = dos::get_vector(0x1b);
    zf_old1b[0] = old1b.offset;
    zf_old1b[1] = old1b.segment;
    dos::set_vector(
        0x1b, {static_cast<uint16_t>(reinterpret_cast<uintptr_t>(zf_isr1b)), dos::own_segment()});
    dos::print("ZFTSR installed.\r\n");
    // A resident program's files stay open: standard output is closed
    // here so that a redirection's file gets its text now.
    dos::close_handle(1);
    const auto paragraphs =
        static_cast<uint16_t>((reinterpret_cast<uintptr_t>(__bss_end) + 15) / 16);
    asm volatile("int $0x21" : : "a"(uint16_t{0x3100}), "d"(paragraphs) : "memory");
    __builtin_unreachable();
}
