// The C++ side of the resident part: the table, the buffer the caller's
// ES:DI is copied through, and the stack the table code runs on.
#include <cstdint>

#include "resident/table.h"

extern "C" {
extern const uint8_t vr_isr[];
extern uint8_t __resident_end[];

ResidentTable vr_table;
TextBuffer vr_buffer;
// The deepest call (a definition that replaces a record) takes about 100
// bytes; hardware interrupts taken meanwhile land here too.
uint8_t vr_stack[256]; // vr_stack_size in vr_resident.S

// One call of functions 80h to 87h: AH of `ax` is the function.
uint16_t vr_answer(uint32_t ax, uint32_t cx) {
    return vr_table.answer(static_cast<uint8_t>(ax >> 8), static_cast<uint16_t>(cx), vr_buffer);
}

// Starts the table right behind the resident part and points interrupt 16h
// at the handler. Runs on the resident stack.
void vr_finish_install(uint32_t table_size) {
    vr_table.init(__resident_end, static_cast<uint16_t>(table_size));
    uint16_t ax = 0x2516;
    asm volatile("int $0x21" : "+a"(ax) : "d"(vr_isr) : "memory", "cc");
}
}
