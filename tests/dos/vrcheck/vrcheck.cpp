// VRCHECK: looks at an installed VR.COM from the caller's side.
//
//   VRCHECK FREE          prints "free N": the largest free memory block
//                         in paragraphs (what VR.COM keeps shows as less)
//   VRCHECK CALLS SIZE    functions 80h to 87h: answers, registers kept,
//                         the 256-byte buffer respected; and the keyboard
//                         functions still reach the BIOS
//   VRCHECK CHAIN         only the keyboard functions (works without VR)
//   VRCHECK STACK AT SIZE prints "stack N": how many bytes of VR.COM's
//                         resident stack (offset AT, SIZE bytes, filled with
//                         A5h at installation) have been written
//
// Prints PASS, or FAIL and what failed; the exit status is 0 or 1.
#include <cstdint>

#include "enhancer/enhancer.h"
#include "platform/dos/command_line.h"
#include "platform/dos/dos.h"

// What the handler left in the registers the compiler cannot be told of.
extern "C" {
uint16_t own_ds_at;
uint16_t saved_es, saved_ds;
uint32_t saved_ebp, saved_esi;
}

namespace {

struct Registers {
    uint32_t ebx, ecx, edx, edi;
};

bool failed = false;

void check(bool ok, const char* what, uint32_t detail = 0) {
    if (!ok) {
        dos::print("FAIL ");
        dos::print(what);
        dos::print(" (");
        dos::print_number(detail);
        dos::print(")\r\n");
        failed = true;
    }
}

// Interrupt 16h with fixed values in every other register; `after` receives
// them as the handler left them. ES:DI = `buffer`.
[[nodiscard]] uint16_t call_16h(uint16_t ax, uint16_t cx, uint8_t* buffer, Registers& after) {
    after.edi = reinterpret_cast<uintptr_t>(buffer);
    after.ecx = cx;
    asm volatile("pushl %%ebp\n\t"
                 "pushw %%ds\n\t"
                 "pushw %%es\n\t"
                 "movl $0x1234abcd, %%ebx\n\t"
                 "movl $0x55aa77ee, %%edx\n\t"
                 "movl $0x0badf00d, %%esi\n\t"
                 "movl $0x31415926, %%ebp\n\t"
                 "int $0x16\n\t"
                 "movl %%esi, %%cs:saved_esi\n\t"
                 "movl %%ebp, %%cs:saved_ebp\n\t"
                 "movw %%ds, %%cs:saved_ds\n\t"
                 "movw %%es, %%cs:saved_es\n\t"
                 "popw %%es\n\t"
                 "popw %%ds\n\t"
                 "popl %%ebp"
                 : "+a"(ax), "+c"(after.ecx), "+D"(after.edi), "=b"(after.ebx), "=d"(after.edx)
                 :
                 : "si", "memory", "cc");
    return ax;
}

[[nodiscard]] uint16_t checked_call(uint8_t function, uint16_t cx, uint8_t* buffer) {
    Registers after{};
    auto ax = static_cast<uint16_t>(function << 8 | 0xff);
    uint16_t answer = call_16h(ax, cx, buffer, after);
    const bool kept = after.ebx == 0x1234abcd && after.edx == 0x55aa77ee &&
                      saved_esi == 0x0badf00d && saved_ebp == 0x31415926 && after.ecx == cx &&
                      after.edi == reinterpret_cast<uintptr_t>(buffer) && saved_ds == own_ds_at &&
                      saved_es == own_ds_at;
    check(kept, "registers kept by function", function);
    return answer;
}

// The table functions, with the buffer between two guard areas.
void check_table_calls(uint16_t table_size) {
    static uint8_t area[64 + 256 + 64];
    uint8_t* buffer = area + 64;
    for (auto& byte : area) {
        byte = 0xa5;
    }
    check(checked_call(0x87, 0, buffer) == enh_signature, "87h answers the signature");
    check(checked_call(0x86, 0, buffer) == table_size, "86h answers the table size", table_size);
    check(checked_call(0x80, 0, buffer) == 0, "80h empties the table");
    const uint8_t text[] = {'d', 'i', 'r', 0x0d, 0xff, 0x3b, 0};
    for (uint16_t i = 0; i < sizeof text; ++i) {
        buffer[i] = text[i];
    }
    check(checked_call(0x83, 0x3b00, buffer) == 0, "83h takes a record");
    for (uint16_t i = 0; i < 256; ++i) {
        buffer[i] = 0x5a;
    }
    check(checked_call(0x85, 0, buffer) == 0x3b00, "85h hands back the trigger");
    bool same = true;
    for (uint16_t i = 0; i < sizeof text; ++i) {
        same = same && buffer[i] == text[i];
    }
    check(same, "85h hands back the text");
    check(checked_call(0x85, 1, buffer) == 0xfffe, "85h past the last record");
    bool guards = true;
    for (uint16_t i = 0; i < 64; ++i) {
        guards = guards && area[i] == 0xa5 && area[64 + 256 + i] == 0xa5;
    }
    check(guards, "nothing written outside the 256-byte buffer");
    check(checked_call(0x84, 0x3b00, buffer) == 0, "84h removes the record");
    check(checked_call(0x85, 0, buffer) == 0xfffe, "the table is empty again");
}

// Functions 05h (store a keystroke), 01h (peek, ZF) and 00h (read) must
// reach the BIOS through VR.COM with their flags.
void check_chain() {
    uint16_t ax = 0x0500;
    asm volatile("int $0x16" : "+a"(ax) : "c"(uint16_t{0x1e61}) : "memory", "cc");
    check((ax & 0xff) == 0, "05h stores a keystroke", ax);
    ax = 0x0100;
    bool none = true;
    asm volatile("int $0x16" : "+a"(ax), "=@ccz"(none) : : "memory");
    check(!none && ax == 0x1e61, "01h sees the keystroke (ZF clear)", ax);
    ax = 0x0000;
    asm volatile("int $0x16" : "+a"(ax) : : "memory", "cc");
    check(ax == 0x1e61, "00h reads the keystroke", ax);
    ax = 0x0100;
    asm volatile("int $0x16" : "+a"(ax), "=@ccz"(none) : : "memory");
    check(none, "01h sees no keystroke (ZF set)", ax);
}

// A .COM program is given the largest block; keeping only its 64 KiB
// leaves the rest free, so that the answer depends on what lies below.
[[nodiscard]] uint16_t largest_free_block() {
    uint16_t shrink = 0x4a00;
    asm volatile("int $0x21" : "+a"(shrink) : "b"(uint16_t{0x1000}) : "memory", "cc");
    uint16_t ax = 0x4800;
    uint16_t bx = 0xffff;
    asm volatile("int $0x21" : "+a"(ax), "+b"(bx) : : "memory", "cc");
    return bx;
}

[[nodiscard]] uint32_t number(const char* text) {
    uint32_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + static_cast<uint32_t>(*text - '0');
    }
    return value;
}

// The handler in force is VR.COM's (the caller makes sure): its segment.
void print_stack_use(uint16_t at, uint16_t size) {
    const uint16_t segment = dos::get_vector(0x16).segment;
    uint16_t untouched = 0;
    while (untouched < size &&
           dos::peek_byte(segment, static_cast<uint16_t>(at + untouched)) == 0xa5) {
        ++untouched;
    }
    dos::print("stack ");
    dos::print_number(size - untouched);
    dos::print("\r\n");
}

} // namespace

extern "C" int dos_main() {
    const CommandLine line("VRCHECK");
    own_ds_at = dos::own_segment();
    const char* mode = line.argc() > 1 ? line.argv()[1] : "";
    if (mode[0] == 'F') {
        dos::print("free ");
        dos::print_number(largest_free_block());
        dos::print("\r\n");
        return 0;
    }
    if (mode[0] == 'S' && line.argc() == 4) {
        print_stack_use(static_cast<uint16_t>(number(line.argv()[2])),
                        static_cast<uint16_t>(number(line.argv()[3])));
        return 0;
    }
    if (mode[0] == 'C' && mode[1] == 'A' && line.argc() == 3) {
        check_table_calls(static_cast<uint16_t>(number(line.argv()[2])));
    } else if (mode[0] != 'C') {
        dos::print("usage: VRCHECK FREE | CALLS SIZE | CHAIN | STACK AT SIZE\r\n");
        return 2;
    }
    check_chain();
    if (!failed) {
        dos::print("PASS\r\n");
    }
    return failed ? 1 : 0;
}
