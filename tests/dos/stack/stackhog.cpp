// STACKHOG: a program loaded after VR.COM whose timer handler takes 256
// bytes of stack on every tick of a 2 kHz timer, while VR.COM walks a
// table of 5,000 records: keys are typed below VR.COM, each one a walk of
// the whole table, and records are defined again meanwhile.
//
//   STACKHOG DEF        defines 5,000 records (triggers 8000h on, text
//                       "x"), then F1 with a 20-key macro, last
//   STACKHOG FILE [/H]  types F1 and "z" 100 times into the BIOS buffer
//                       and reads each key back through interrupt 16h 00h,
//                       defines the last 20 records again; with /H under
//                       the timer handler, and goes on typing and reading
//                       until it has run 4,000 times. FILE gets the keys
//                       read in the first 100 rounds (one line of 4
//                       hexadecimal digits each), the answers of 86h and
//                       87h, and whether VR.COM's PSP (00h-5Bh) stayed as
//                       it was; standard output "ticks T rounds R wrong W",
//                       W the keys of the later rounds that were wrong.
#include <cstdint>

#include "enhancer/enhancer.h"
#include "platform/dos/command_line.h"
#include "platform/dos/dos.h"
#include "platform/dos/vorn_platform.h"

extern "C" {
extern uint16_t hog_old08[2];
extern volatile uint16_t hog_ticks;
extern const uint8_t hog_isr08[];
}

namespace {

constexpr uint16_t records = 5000;
// No key of the keyboard has these scan codes.
constexpr uint16_t first_trigger = 0x8000;
constexpr uint16_t f1 = 0x3B00;
constexpr uint16_t key_z = 0x2C7A;
constexpr char macro[] = "abcdefghijklmnopqrs\r";
constexpr uint16_t rounds = 100;
constexpr uint16_t psp_fields = 0x5C;
// The timer's input clock, 1193182 Hz, divided down to about 2 kHz.
constexpr uint16_t fast_divisor = 596;

TextBuffer buffer;
char out[16384];
uint16_t out_length = 0;

void put(const char* text) {
    for (; *text != 0 && out_length < sizeof out; ++text) {
        out[out_length++] = *text;
    }
}

void put_hex(uint16_t value) {
    char text[5] = {};
    for (uint8_t i = 0; i < 4; ++i) {
        const auto nibble = static_cast<uint8_t>(value >> (12 - 4 * i) & 0xf);
        text[i] = static_cast<char>(nibble < 10 ? '0' + nibble : 'A' + nibble - 10);
    }
    put(text);
    put("\r\n");
}

void set_timer(uint16_t divisor) {
    asm volatile("cli\n\t"
                 "movb $0x36, %%al\n\t"
                 "outb %%al, $0x43\n\t"
                 "movb %%bl, %%al\n\t"
                 "outb %%al, $0x40\n\t"
                 "movb %%bh, %%al\n\t"
                 "outb %%al, $0x40\n\t"
                 "sti"
                 :
                 : "b"(divisor)
                 : "ax", "memory");
}

[[nodiscard]] uint16_t resident(uint8_t function, uint16_t cx) {
    BiosResidentPort port;
    return port.call(function, cx, buffer);
}

[[nodiscard]] bool define(uint16_t trigger, const char* text) {
    uint16_t i = 0;
    for (; text[i] != 0; ++i) {
        buffer.bytes[i] = static_cast<uint8_t>(text[i]);
    }
    buffer.bytes[i] = 0;
    return resident(enh_fn_define, trigger) == 0;
}

// Puts a key into the BIOS buffer as the keyboard interrupt does.
void type(uint16_t key) {
    asm volatile("cli" : : : "memory");
    const uint16_t tail = dos::peek_word(0x40, 0x1c);
    auto next = static_cast<uint16_t>(tail + 2);
    if (next >= dos::peek_word(0x40, 0x82)) {
        next = dos::peek_word(0x40, 0x80);
    }
    if (next != dos::peek_word(0x40, 0x1a)) {
        dos::poke_word(0x40, tail, key);
        dos::poke_word(0x40, 0x1c, next);
    }
    asm volatile("sti" : : : "memory");
}

// Timer ticks a key is waited for: about 2 s at either rate.
uint16_t patience = 40;

// A key through interrupt 16h 00h once 01h sees one, or FFFFh when none
// comes in time.
[[nodiscard]] uint16_t read_key() {
    const uint16_t since = dos::peek_word(0x40, 0x6c);
    for (;;) {
        uint16_t ax = 0x0100;
        bool none = false;
        asm volatile("int $0x16" : "+a"(ax), "=@ccz"(none) : : "memory");
        if (!none) {
            ax = 0;
            asm volatile("int $0x16" : "+a"(ax) : : "memory", "cc");
            return ax;
        }
        if (static_cast<uint16_t>(dos::peek_word(0x40, 0x6c) - since) > patience) {
            return 0xffff;
        }
    }
}

[[nodiscard]] int define_all() {
    for (uint16_t i = 0; i < records; ++i) {
        if (!define(static_cast<uint16_t>(first_trigger + i), "x")) {
            dos::print("STACKHOG: a record was refused\r\n");
            return 1;
        }
    }
    return define(f1, macro) ? 0 : 1;
}

// Rounds after the first 100, while the timer handler has not yet run
// for 2 s (however fast the machine), and the keys among them that were
// not F1's macro and "z".
uint16_t extra_rounds = 0;
uint16_t extra_wrong = 0;
constexpr uint16_t wanted_ticks = 4000;

// F1 and "z" typed once more: the keys read that were not theirs.
[[nodiscard]] uint16_t unrecorded_round() {
    type(f1);
    type(key_z);
    uint16_t wrong = 0;
    for (const char* c = macro; *c != 0; ++c) {
        wrong = static_cast<uint16_t>(wrong + ((read_key() & 0xff) != static_cast<uint8_t>(*c)));
    }
    return static_cast<uint16_t>(wrong + (read_key() != key_z));
}

void run(bool hog) {
    for (uint16_t round = 0; round < rounds; ++round) {
        type(f1);
        type(key_z);
        for (const char* c = macro; *c != 0; ++c) {
            put_hex(read_key());
        }
        put_hex(read_key());
        if (round >= rounds - 20) {
            put_hex(define(static_cast<uint16_t>(first_trigger + records - rounds + round), "x")
                        ? 0
                        : 1);
        }
    }
    while (hog && hog_ticks < wanted_ticks) {
        extra_wrong = static_cast<uint16_t>(extra_wrong + unrecorded_round());
        ++extra_rounds;
    }
    put_hex(resident(enh_fn_table_size, 0));
    put_hex(resident(enh_fn_check, 0));
}

} // namespace

extern "C" int dos_main() {
    const CommandLine line("STACKHOG");
    if (line.argc() < 2 || resident(enh_fn_check, 0) != enh_signature) {
        dos::print("usage: STACKHOG DEF | FILE [/H], with VR.COM installed\r\n");
        return 2;
    }
    const char* name = line.argv()[1];
    if (name[0] == 'D' && name[1] == 'E' && name[2] == 'F' && name[3] == 0) {
        return define_all();
    }
    const bool hog = line.argc() > 2;
    const uint16_t vr = dos::get_vector(0x16).segment;
    static uint8_t psp[psp_fields];
    for (uint16_t i = 0; i < psp_fields; ++i) {
        psp[i] = dos::peek_byte(vr, i);
    }
    const dos::FarPointer old08 = dos::get_vector(0x08);
    if (hog) {
        hog_old08[0] = old08.offset;
        hog_old08[1] = old08.segment;
        dos::set_vector(0x08, {static_cast<uint16_t>(reinterpret_cast<uintptr_t>(hog_isr08)),
                               dos::own_segment()});
        set_timer(fast_divisor);
        patience = 4000;
    }
    run(hog);
    if (hog) {
        set_timer(0);
        dos::set_vector(0x08, old08);
    }
    uint16_t changed = 0;
    for (uint16_t i = 0; i < psp_fields; ++i) {
        changed = static_cast<uint16_t>(changed + (psp[i] != dos::peek_byte(vr, i)));
    }
    put(changed == 0 ? "psp unchanged\r\n" : "psp changed\r\n");
    const int32_t handle = dos::create(name);
    if (handle < 0) {
        return 3;
    }
    (void)dos::write_handle(static_cast<uint16_t>(handle), out, out_length);
    dos::close_handle(static_cast<uint16_t>(handle));
    dos::print("ticks ");
    dos::print_number(hog_ticks);
    dos::print(" rounds ");
    dos::print_number(rounds + extra_rounds);
    dos::print(" wrong ");
    dos::print_number(extra_wrong);
    dos::print("\r\n");
    return 0;
}
