// The C++ side of the resident part: the table, the macro player and the
// buffer the caller's ES:DI is copied through. Both entries run on the
// resident stack (vr_resident.S).
#include <cstdint>

#include "resident/player.h"
#include "resident/table.h"

extern "C" {
ResidentTable vr_table;
MacroPlayer vr_player(vr_table);
TextBuffer vr_buffer;

// One call of functions 80h to 87h: AH of `ax` is the function.
uint16_t vr_answer(uint32_t ax, uint32_t cx) {
    const auto function = static_cast<uint8_t>(ax >> 8);
    const uint16_t answer = vr_table.answer(function, static_cast<uint16_t>(cx), vr_buffer);
    vr_player.table_changed(function, static_cast<uint16_t>(cx), answer);
    return answer;
}

// One step of a keyboard call. `request`: the caller's function, and in its
// second byte the BIOS function asked last (FFh: none yet), which answered
// `bios_ax` and, for a peek, `bios_none` (ZF). Answers a KeyStep, whose
// bits step_none and step_ask are answer_none_bit and answer_ask_bit in
// vr_resident.S.
uint32_t vr_keyboard(uint32_t request, uint32_t bios_ax, uint32_t bios_none) {
    return vr_player.serve(static_cast<uint16_t>(request), static_cast<uint16_t>(bios_ax),
                           bios_none != 0);
}
}
