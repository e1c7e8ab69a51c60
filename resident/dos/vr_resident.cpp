// The C++ side of the resident part: the table, the macro player, the
// recorder and the buffer the caller's ES:DI is copied through. Every
// entry runs on the resident stack with FS = 0040h, the BIOS data area
// (vr_resident.S).
#include <cstdint>

#include "enhancer/enhancer.h"
#include "enhancer/record.h"
#include "keys/key_codes.h"
#include "resident/player.h"
#include "resident/table.h"

namespace {

// The BIOS data area, through FS.
struct DosBios {
    // A fixed offset is written into the instruction: shorter code.
    static uint16_t word(uint16_t offset) {
        uint16_t value = 0;
        if (__builtin_constant_p(offset)) {
            asm volatile("movw %%fs:%c1, %0" : "=r"(value) : "i"(offset) : "memory");
        } else {
            asm volatile("movw %%fs:(%1), %0"
                         : "=r"(value)
                         : "r"(static_cast<uint32_t>(offset))
                         : "memory");
        }
        return value;
    }
    static void put_word(uint16_t offset, uint16_t value) {
        if (__builtin_constant_p(offset)) {
            asm volatile("movw %0, %%fs:%c1" : : "r"(value), "i"(offset) : "memory");
        } else {
            asm volatile("movw %0, %%fs:(%1)"
                         :
                         : "r"(value), "r"(static_cast<uint32_t>(offset))
                         : "memory");
        }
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
// Notes as divisors of the timer's clock: the BIOS's when its buffer is
// full (about 900 Hz), and a recording's start (2 kHz) and end (440 Hz).
constexpr uint16_t full_tone = 1331;
constexpr uint16_t high_tone = 597;
constexpr uint16_t low_tone = 2712;
// A bound on the wait for the ticks, so that a stopped timer cannot hold
// the resident.
constexpr uint32_t beep_spin_limit = 0x400000;

// Sounds the speaker at 1193182 / `divisor` Hz until the BIOS tick count
// has moved twice (55 to 110 ms); interrupts are on meanwhile.
void beep(uint16_t divisor) {
    out_byte(timer_command, 0xB6);
    out_byte(timer_2, static_cast<uint8_t>(divisor));
    out_byte(timer_2, static_cast<uint8_t>(divisor >> 8));
    const uint8_t ports = in_byte(speaker);
    out_byte(speaker, ports | speaker_on);
    DosBios::allow_interrupts();
    const uint16_t start = DosBios::word(tick_count);
    for (uint32_t spin = 0;
         spin < beep_spin_limit && static_cast<uint16_t>(DosBios::word(tick_count) - start) < 2;
         ++spin) {
    }
    DosBios::hold_interrupts();
    out_byte(speaker, ports & static_cast<uint8_t>(~speaker_on));
}

// Recording at the keyboard: the record key, the trigger (Esc or the
// record key again cancels), the keys, which reach the program as ever,
// and the record key again, which stores the record through the table's
// own 83h. The record key sounds a high note, the end of the recording or
// of the choice a low one. A key with a character is recorded as its
// byte, one without as FFh and its scan code. The recording grows down from the end of the
// table's free space, so that it costs the resident no buffer of its own:
// it ends, stored, at 255 bytes or when the free space would no longer
// hold it as a record, and is dropped when a program's table call leaves
// too little free space for it.
struct DosRecorder {
    enum State : uint8_t { idle, choosing, recording };

    static KeyFate key(uint16_t key);
    static void table_changed();

private:
    static KeyFate record(uint16_t key);
    static void end(bool store);
};

} // namespace

extern "C" {
ResidentTable vr_table;
MacroPlayer<DosBios, DosRecorder> vr_player(vr_table);
TextBuffer vr_buffer;
// The record key, as function 00h reports it (Alt-=, unless the installer
// sets another); where the recorder is (DosRecorder::State), and the
// trigger and length of the recording under way.
uint16_t vr_record_key = 0x8300;
uint8_t vr_recorder_state;
uint16_t vr_recorded_trigger;
uint8_t vr_recorded_length;

// One call of functions 80h to 87h: AH of `ax` is the function. The table
// is walked and moved with interrupts on.
uint16_t vr_answer(uint32_t ax, uint32_t cx) {
    DosBios::allow_interrupts();
    const auto function = static_cast<uint8_t>(ax >> 8);
    const uint16_t answer = vr_table.answer(function, static_cast<uint16_t>(cx), vr_buffer);
    vr_player.table_changed(function, static_cast<uint16_t>(cx), answer);
    DosRecorder::table_changed();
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
        beep(full_tone);
    }
}
}

namespace {

KeyFate DosRecorder::key(uint16_t key) {
    const bool record_key = key == vr_record_key;
    const uint8_t state = vr_recorder_state;
    if (state == recording && !record_key) {
        return record(key);
    }
    if (state == idle) {
        if (!record_key) {
            return KeyFate::as_ever;
        }
        vr_recorder_state = choosing;
        beep(high_tone);
    } else if (state == recording) {
        end(true);
    } else if (record_key || key == key_esc || key == 0) {
        // Esc, the record key and a Ctrl-Break's 0000h cancel the choice.
        end(false);
    } else {
        vr_recorded_trigger = key;
        vr_recorded_length = 0;
        vr_recorder_state = recording;
    }
    return KeyFate::swallowed;
}

// A key while recording: it reaches the program as a plain key.
KeyFate DosRecorder::record(uint16_t key) {
    const auto character = static_cast<uint8_t>(key);
    // A Ctrl-Break's 0000h, and the character FFh, which would read as a
    // pair's first byte, end the recording unstored.
    const bool store = key != 0 && character != text_pair_mark;
    // Room for the longer form, a pair, and for the record around the text.
    if (store && vr_recorded_length + 2 + record_overhead <= vr_table.free_space()) {
        uint8_t* spare = vr_table.end() - vr_recorded_length;
        *--spare = character != 0 ? character : text_pair_mark;
        if (character == 0) {
            *--spare = static_cast<uint8_t>(key >> 8);
        }
        const auto length = static_cast<uint16_t>(vr_table.end() - spare);
        // A pair that no longer fits ends the recording without it.
        if (length <= text_max_length) {
            vr_recorded_length = static_cast<uint8_t>(length);
        }
        if (length < text_max_length) {
            return KeyFate::plain;
        }
    }
    end(store);
    return KeyFate::plain;
}

void DosRecorder::table_changed() {
    if (vr_recorder_state == recording &&
        vr_recorded_length + record_overhead > vr_table.free_space()) {
        end(false);
    }
}

// Ends the recording or the choice of its trigger, storing the record
// when `store` says so, with the low note.
void DosRecorder::end(bool store) {
    vr_recorder_state = idle;
    if (store) {
        const uint8_t* spare = vr_table.end();
        for (uint8_t i = 0; i < vr_recorded_length; ++i) {
            vr_buffer.bytes[i] = *--spare;
        }
        vr_buffer.bytes[vr_recorded_length] = text_terminator;
        const uint16_t answer = vr_table.answer(enh_fn_define, vr_recorded_trigger, vr_buffer);
        vr_player.table_changed(enh_fn_define, vr_recorded_trigger, answer);
    }
    beep(low_tone);
}

} // namespace
