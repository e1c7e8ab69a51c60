// NESTTEST: VR.COM under nesting. A hook above VR.COM chains with
// interrupts on, the timer runs at about 2 kHz and calls VR.COM (87h) on
// every tick, and meanwhile this program defines a macro, types its
// trigger into the BIOS buffer and reads the macro back, fetches the
// record and asks the table size, over and over for about two seconds.
//
//   NESTTEST   prints "PASS ticks T answered A rounds R" or what failed
#include <cstdint>

#include "enhancer/enhancer.h"
#include "platform/dos/dos.h"
#include "platform/dos/vorn_platform.h"

extern "C" {
extern uint16_t nest_old16[2];
extern uint16_t nest_old08[2];
extern volatile uint16_t nest_ticks;
extern volatile uint16_t nest_signatures;
extern const uint8_t nest_isr16[];
extern const uint8_t nest_isr08[];
}

namespace {

constexpr uint16_t f1 = 0x3B00;
constexpr uint16_t key_y = 0x1579;
constexpr uint8_t text[] = {'a', 'b', 'c', 0xFF, 0x3C, 0};
constexpr uint16_t expected_keys[] = {0x1E61, 0x3062, 0x2E63, 0x3C00, key_y};
constexpr uint16_t wanted_ticks = 4000;
// The timer's input clock, 1193182 Hz, divided down to about 2 kHz.
constexpr uint16_t fast_divisor = 596;

TextBuffer buffer;
uint16_t failures = 0;
uint16_t table_size = 0;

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

// The resident is called as vorn calls it.
[[nodiscard]] uint16_t resident(uint8_t function, uint16_t cx) {
    BiosResidentPort port;
    return port.call(function, cx, buffer);
}

[[nodiscard]] uint16_t keyboard(uint16_t ax, uint16_t cx = 0) {
    asm volatile("int $0x16" : "+a"(ax) : "c"(cx) : "memory", "cc");
    return ax;
}

void expect(bool ok, const char* what) {
    if (!ok) {
        if (failures == 0) {
            dos::print("FAIL ");
            dos::print(what);
            dos::print("\r\n");
        }
        ++failures;
    }
}

void one_round() {
    for (uint16_t i = 0; i < sizeof text; ++i) {
        buffer.bytes[i] = text[i];
    }
    expect(resident(enh_fn_define, f1) == 0, "83h takes the macro");
    expect((keyboard(0x0500, f1) & 0xff) == 0, "05h stores the trigger");
    expect((keyboard(0x0500, key_y) & 0xff) == 0, "05h stores a key");
    for (const uint16_t key : expected_keys) {
        expect(keyboard(0x0000) == key, "00h reads the macro's keys and the next key");
    }
    for (auto& byte : buffer.bytes) {
        byte = 0;
    }
    expect(resident(enh_fn_fetch, 0) == f1, "85h hands back the trigger");
    bool same = true;
    for (uint16_t i = 0; i < sizeof text; ++i) {
        same = same && buffer.bytes[i] == text[i];
    }
    expect(same, "85h hands back the text");
    expect(resident(enh_fn_table_size, 0) == table_size, "86h answers the table size");
}

} // namespace

extern "C" int dos_main() {
    if (resident(enh_fn_check, 0) != enh_signature) {
        dos::print("NESTTEST: VR.COM is not installed\r\n");
        return 2;
    }
    table_size = resident(enh_fn_table_size, 0);
    const uint16_t own = dos::own_segment();
    const dos::FarPointer old16 = dos::get_vector(0x16);
    const dos::FarPointer old08 = dos::get_vector(0x08);
    nest_old16[0] = old16.offset;
    nest_old16[1] = old16.segment;
    nest_old08[0] = old08.offset;
    nest_old08[1] = old08.segment;
    dos::set_vector(0x16, {static_cast<uint16_t>(reinterpret_cast<uintptr_t>(nest_isr16)), own});
    dos::set_vector(0x08, {static_cast<uint16_t>(reinterpret_cast<uintptr_t>(nest_isr08)), own});
    set_timer(fast_divisor);
    uint32_t rounds = 0;
    while (nest_ticks < wanted_ticks && failures == 0) {
        one_round();
        ++rounds;
    }
    set_timer(0);
    dos::set_vector(0x08, old08);
    dos::set_vector(0x16, old16);
    expect(nest_signatures == nest_ticks, "every tick's 87h answered");
    if (failures != 0) {
        return 1;
    }
    dos::print("PASS ticks ");
    dos::print_number(nest_ticks);
    dos::print(" answered ");
    dos::print_number(nest_signatures);
    dos::print(" rounds ");
    dos::print_number(rounds);
    dos::print("\r\n");
    return 0;
}
