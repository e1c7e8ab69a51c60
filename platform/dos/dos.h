#pragma once
#include <cstdint>

// Thin wrappers of the DOS and BIOS services the kit's .COM programs use.
// Every pointer is an offset in the program's one segment (tiny model).
namespace dos {

// A far address as an interrupt vector holds it.
struct FarPointer {
    uint16_t offset;
    uint16_t segment;
};

// Interrupt 21h function 06h: one byte to standard output (not FFh, which
// that function takes as an input request).
void direct_output(uint8_t byte);
// Interrupt 21h function 40h: bytes to an open handle; the count written,
// or -1 on an error.
[[nodiscard]] int32_t write_handle(uint16_t handle, const void* from, uint16_t count);
// Interrupt 21h function 3Dh, read-only: the handle, or -1.
[[nodiscard]] int32_t open_read(const char* name);
// Interrupt 21h function 3Ch: creates or truncates; the handle, or -1.
[[nodiscard]] int32_t create(const char* name);
// Interrupt 21h function 3Fh: the count read, 0 at the end, or -1.
[[nodiscard]] int32_t read_handle(uint16_t handle, void* into, uint16_t count);
// Interrupt 21h function 3Eh.
void close_handle(uint16_t handle);
// Interrupt 21h functions 35h and 25h.
[[nodiscard]] FarPointer get_vector(uint8_t number);
void set_vector(uint8_t number, FarPointer handler);
// Interrupt 21h function 49h: gives a memory block back to DOS.
void free_block(uint16_t segment);
// The program's own segment (CS = DS = ES = SS).
[[nodiscard]] uint16_t own_segment();
// Byte and word access outside the program's segment.
[[nodiscard]] uint8_t peek_byte(uint16_t segment, uint16_t offset);
[[nodiscard]] uint16_t peek_word(uint16_t segment, uint16_t offset);
void poke_word(uint16_t segment, uint16_t offset, uint16_t value);
// Writes a zero-terminated string to standard output through function 40h.
void print(const char* text);

// Room for the decimal digits of any 32-bit value and their terminator.
using DecimalDigits = char[11];
// Writes value in decimal, zero-terminated, at the end of `digits`; returns
// where the digits begin.
[[nodiscard]] const char* decimal(uint32_t value, DecimalDigits& digits);
// Writes value in decimal to standard output.
void print_number(uint32_t value);

} // namespace dos
