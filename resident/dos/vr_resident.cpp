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

void out_byte(uint8_t port, uint8_t value) {
    asm volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}

[[nodiscard]] uint8_t in_byte(uint8_t port) {
    uint8_t value = 0;
    asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

constexpr uint8_t timer_command = 0x43;
constexpr uint8_t timer_2 = 0x42;
constexpr uint8_t speaker = 0x61;
constexpr uint8_t speaker_on = 0x03;
constexpr uint16_t tick_count = 0x6C;
// The BIOS's note when its buffer is full, about 900 Hz.
constexpr uint16_t full_tone = 1331;
// Timer ticks a beep lasts at most; the bound on the wait keeps a stopped
// timer from holding the resident.
constexpr uint32_t beep_spin_limit = 0x400000;

// Sounds the speaker at 1193182 / `divisor` Hz until the BIOS tick count
// has moved `ticks` times; interrupts are on meanwhile.
void beep(uint16_t divisor, uint8_t ticks) {
    out_byte(timer_command, 0xB6);
    out_byte(timer_2, static_cast<uint8_t>(divisor));
    out_byte(timer_2, static_cast<uint8_t>(divisor >> 8));
    const uint8_t ports = in_byte(speaker);
    out_byte(speaker, ports | speaker_on);
    DosBios::allow_interrupts();
    uint16_t seen = DosBios::word(tick_count);
    for (uint32_t spin = 0; ticks != 0 && spin < beep_spin_limit; ++spin) {
        const uint16_t now = DosBios::word(tick_count);
        if (now != seen) {
            seen = now;
            --ticks;
        }
    }
    DosBios::hold_interrupts();
    out_byte(speaker, ports & static_cast<uint8_t>(~speaker_on));
}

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

// Set by the interrupt 1Bh handler (Ctrl-Break), by 05h around its pump
// (a refused key is answered, not beeped), and for 05h to answer.
volatile uint8_t vr_break;
volatile uint8_t vr_quiet;
volatile uint8_t vr_refused;

// Brings the BIOS keyboard buffer up to date (player.h), after a
// Ctrl-Break has stopped the macro; a typed key refused beeps.
void vr_pump() {
    if (vr_break != 0) {
        vr_break = 0;
        vr_player.break_off();
    }
    vr_refused = vr_player.pump();
    if (vr_refused != 0 && vr_quiet == 0) {
        beep(full_tone, 2);
    }
}
}
