// The C++ side of the resident part: the table, the macro player and the
// buffer the caller's ES:DI is copied through. Every entry runs on the
// resident stack with FS = 0040h, the BIOS data area (vr_resident.S).
#include <cstdint>

#include "resident/player.h"
#include "resident/table.h"

namespace {

// The BIOS data area, through FS.
struct DosBios {
    static uint16_t word(uint16_t offset) {
        uint16_t value = 0;
        asm volatile("movw %%fs:(%1), %0"
                     : "=r"(value)
                     : "r"(static_cast<uint32_t>(offset))
                     : "memory");
        return value;
    }
    static void put_word(uint16_t offset, uint16_t value) {
        asm volatile("movw %0, %%fs:(%1)"
                     :
                     : "r"(value), "r"(static_cast<uint32_t>(offset))
                     : "memory");
    }
    static void hold_interrupts() { asm volatile("cli" : : : "memory"); }
    static void allow_interrupts() { asm volatile("sti" : : : "memory"); }
};

} // namespace

extern "C" {
ResidentTable vr_table;
MacroPlayer<DosBios> vr_player(vr_table);
TextBuffer vr_buffer;

// One call of functions 80h to 87h: AH of `ax` is the function. The table
// is walked and moved with interrupts on.
uint16_t vr_answer(uint32_t ax, uint32_t cx) {
    DosBios::allow_interrupts();
    const auto function = static_cast<uint8_t>(ax >> 8);
    const uint16_t answer = vr_table.answer(function, static_cast<uint16_t>(cx), vr_buffer);
    vr_player.table_changed(function, static_cast<uint16_t>(cx), answer);
    return answer;
}

// Brings the BIOS keyboard buffer up to date (player.h).
void vr_pump() {
    vr_player.pump();
}
}
