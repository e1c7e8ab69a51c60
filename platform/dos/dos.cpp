/*
 * Wraps interrupt 21h services in inline assembly: AH holds the function in AX, arguments go in
 * BX, CX and DX, and a set carry flag becomes the result -1. Calls that take or return a far
 * address save and restore ES or DS around the interrupt, because the rest of the code assumes
 * they equal CS. Peeks and pokes use FS, which that code leaves free. print and print_number build
 * on write_handle to handle 1.
 */
#include "platform/dos/dos.h"

namespace dos {

void direct_output(uint8_t byte) {
    // DOS answers the byte written in AL.
    uint16_t ax = 0x0600;
    // AX is an in-out operand because DOS overwrites AL.
    asm volatile("int $0x21" : "+a"(ax) : "d"(uint16_t{byte}) : "memory", "cc");
}

int32_t write_handle(uint16_t handle, const void* from, uint16_t count) {
    uint16_t ax = 0x4000;
    bool failed = false;
    asm volatile("int $0x21"
                 : "+a"(ax), "=@ccc"(failed)
                 : "b"(handle), "c"(count), "d"(from)
                 : "memory");
    // When carry is set, AX holds a DOS error code, not a count. The wider int32_t lets a count up
    // to 65535 stay apart from -1.
    return failed ? -1 : ax;
}

int32_t open_read(const char* name) {
    uint16_t ax = 0x3d00;
    bool failed = false;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(failed) : "d"(name) : "memory");
    return failed ? -1 : ax;
}

int32_t create(const char* name) {
    uint16_t ax = 0x3c00;
    bool failed = false;
    // CX = 0 gives the new file no attribute bits.
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(failed) : "c"(uint16_t{0}), "d"(name) : "memory");
    return failed ? -1 : ax;
}

int32_t read_handle(uint16_t handle, void* into, uint16_t count) {
    uint16_t ax = 0x3f00;
    bool failed = false;
    asm volatile("int $0x21"
                 : "+a"(ax), "=@ccc"(failed)
                 : "b"(handle), "c"(count), "d"(into)
                 : "memory");
    return failed ? -1 : ax;
}

void close_handle(uint16_t handle) {
    uint16_t ax = 0x3e00;
    asm volatile("int $0x21" : "+a"(ax) : "b"(handle) : "memory", "cc");
}

FarPointer get_vector(uint8_t number) {
    FarPointer vector{};
    uint16_t ax = 0x3500 | number;
    // DOS returns the vector in ES:BX. ES is copied to DX and then restored.
    asm volatile("pushw %%es\n\t"
                 "int $0x21\n\t"
                 "movw %%es, %%dx\n\t"
                 "popw %%es"
                 : "+a"(ax), "=b"(vector.offset), "=d"(vector.segment)
                 :
                 : "cc");
    return vector;
}

void set_vector(uint8_t number, FarPointer handler) {
    uint16_t ax = 0x2500 | number;
    // Function 25h reads the handler from DS:DX. DS points at the handler's segment only for the
    // interrupt and is restored before any other memory access.
    asm volatile("pushw %%ds\n\t"
                 "movw %%cx, %%ds\n\t"
                 "int $0x21\n\t"
                 "popw %%ds"
                 : "+a"(ax)
                 : "c"(handler.segment), "d"(handler.offset)
                 : "memory", "cc");
}

void free_block(uint16_t segment) {
    uint16_t ax = 0x4900;
    // Function 49h takes the block's segment in ES.
    asm volatile("pushw %%es\n\t"
                 "movw %%bx, %%es\n\t"
                 "int $0x21\n\t"
                 "popw %%es"
                 : "+a"(ax)
                 : "b"(segment)
                 : "memory", "cc");
}

uint16_t own_segment() {
    uint16_t segment = 0;
    asm("movw %%cs, %0" : "=r"(segment));
    return segment;
}

uint8_t peek_byte(uint16_t segment, uint16_t offset) {
    uint8_t value = 0;
    // "=q" forces a register with a byte form. FS can be loaded freely because no other code here
    // expects a value in it.
    asm volatile("movw %1, %%fs\n\t"
                 "movb %%fs:(%%bx), %0"
                 : "=q"(value)
                 : "r"(segment), "b"(offset)
                 : "memory");
    return value;
}

uint16_t peek_word(uint16_t segment, uint16_t offset) {
    uint16_t value = 0;
    asm volatile("movw %1, %%fs\n\t"
                 "movw %%fs:(%%bx), %0"
                 : "=r"(value)
                 : "r"(segment), "b"(offset)
                 : "memory");
    return value;
}

void poke_word(uint16_t segment, uint16_t offset, uint16_t value) {
    asm volatile("movw %0, %%fs\n\t"
                 "movw %1, %%fs:(%%bx)"
                 :
                 : "r"(segment), "r"(value), "b"(offset)
                 : "memory");
}

void print(const char* text) {
    uint16_t length = 0;
    while (text[length] != 0) {
        ++length;
    }
    (void)write_handle(1, text, length);
}

const char* decimal(uint32_t value, DecimalDigits& digits) {
    // Digits fill from the end. For 305, at starts at 10 and the terminator goes in digits[10].
    // Then 5, 0 and 3 go into indices 9, 8 and 7, and the result is digits + 7. The do-while still
    // writes one '0' for zero. The largest value, 4294967295, uses indices 0 to 9.
    uint8_t at = sizeof digits - 1;
    digits[at] = 0;
    do {
        digits[--at] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return digits + at;
}

void print_number(uint32_t value) {
    DecimalDigits digits;
    print(decimal(value, digits));
}

} // namespace dos
