// KEYFEED: runs a DOS program under a scripted keyboard and a captured
// printer, for the end-to-end tests of FKEYLABL.COM.
//
//   KEYFEED FEED.BIN PROGRAM.COM [WORDS...]
//
// The words after the program's name become its command line.
// FEED.BIN: one byte printer mode (0 takes every byte, 1 LPT1 not listed,
// 2 out of paper, 3 I/O error, 4 time-out), then steps of 3 bytes: 'K' and
// a key code (low byte first), 'B' and 0000h (Ctrl-Break: interrupt 1Bh is
// issued as the BIOS does, then the key 0000h is handed over), or 'S' and
// two zero bytes (save the text screen at the program's next key wait).
//
// Writes SCREENS.BIN (80x25 characters per saved screen), PRINTED.BIN (the
// bytes sent to LPT1) and RESULT.TXT (the program's exit status, what is
// left of the script, and whether the program hooked Ctrl-C (23h) before
// Ctrl-Break (1Bh) and gave Ctrl-Break back first).
#include <cstdint>

#include "platform/dos/command_line.h"
#include "platform/dos/dos.h"

namespace {

struct Step {
    uint8_t kind;
    uint8_t low;
    uint8_t high;
};

constexpr uint16_t max_steps = 2000;
constexpr uint16_t screen_bytes = 80 * 25;
constexpr uint16_t screen_paragraphs = screen_bytes / 16;
constexpr uint16_t capture_paragraphs = 0x2000;
constexpr uint16_t max_screens = capture_paragraphs / screen_paragraphs;
constexpr uint16_t printed_capacity = 16384;
constexpr uint8_t ran_out_status = 0xee;

enum PrinterMode : uint8_t { takes_all, not_listed, out_of_paper, io_error, time_out };

uint8_t feed_bytes[1 + max_steps * sizeof(Step)];
const Step* steps = nullptr;
uint16_t step_count = 0;
uint16_t next_step = 0;
uint8_t printer_mode = takes_all;

uint16_t capture_segment = 0;
uint16_t screens = 0;
bool screens_overflowed = false;
bool ran_out = false;

uint8_t printed[printed_capacity];
uint16_t printed_count = 0;
bool printed_overflowed = false;
uint16_t other_port_bytes = 0;
uint16_t initialised[3] = {};

} // namespace

extern "C" {
extern uint16_t kf_old16[2];
extern uint16_t kf_old17[2];
extern uint16_t kf_old21[2];
extern uint8_t kf_break_log[8];
extern uint16_t kf_break_count;
extern const uint8_t kf_isr21[];
extern uint8_t kf_no_key;
extern const uint8_t kf_isr16[];
extern const uint8_t kf_isr17[];
uint8_t kf_stack[2048];
// The stack across a program run, kept where CS reaches it.
uint32_t kf_saved_esp;
uint16_t kf_saved_ss;
}

namespace {

// Copies the characters of the text screen (B800:0000, every other byte)
// to the next free place of the capture block.
void save_screen() {
    if (screens == max_screens) {
        screens_overflowed = true;
        return;
    }
    auto target = static_cast<uint16_t>(capture_segment + screens * screen_paragraphs);
    asm volatile("pushw %%ds\n\t"
                 "pushw %%es\n\t"
                 "movw %%ax, %%es\n\t"
                 "movw $0xb800, %%ax\n\t"
                 "movw %%ax, %%ds\n\t"
                 "xorw %%si, %%si\n\t"
                 "xorw %%di, %%di\n\t"
                 "1: lodsw\n\t"
                 "stosb\n\t"
                 "loop 1b\n\t"
                 "popw %%es\n\t"
                 "popw %%ds"
                 : "+a"(target)
                 : "c"(uint32_t{screen_bytes})
                 : "si", "di", "memory", "cc");
    ++screens;
}

void save_screens_due() {
    while (next_step < step_count && steps[next_step].kind == 'S') {
        save_screen();
        ++next_step;
    }
}

// The script is used up while the program waits for a key: end the program
// (it would wait for ever) with a status the report shows.
[[noreturn]] void end_program_out_of_keys() {
    ran_out = true;
    asm volatile("int $0x21" : : "a"(uint16_t{0x4c00 | ran_out_status}));
    __builtin_unreachable();
}

[[nodiscard]] uint8_t printer_status() {
    switch (printer_mode) {
    case out_of_paper:
        return 0x28;
    case io_error:
        return 0x08;
    case time_out:
        return 0x01;
    default:
        return 0x90;
    }
}

} // namespace

extern "C" uint16_t kf_keyboard(uint32_t ax, uint32_t) {
    const bool peek = (ax >> 8) == 0x01 || (ax >> 8) == 0x11;
    save_screens_due();
    if (next_step == step_count) {
        end_program_out_of_keys();
    }
    const Step& step = steps[next_step];
    auto key = static_cast<uint16_t>(step.high << 8 | step.low);
    kf_no_key = 0;
    if (peek) {
        return key;
    }
    ++next_step;
    if (step.kind == 'B') {
        asm volatile("int $0x1b" : : : "memory", "cc");
    }
    return key;
}

extern "C" uint16_t kf_printer(uint32_t ax, uint32_t dx) {
    kf_no_key = 0;
    const auto function = static_cast<uint8_t>(ax >> 8);
    const auto byte = static_cast<uint8_t>(ax);
    const auto port = static_cast<uint16_t>(dx);
    if (function == 0x00) {
        if (port != 0) {
            ++other_port_bytes;
        } else if (printed_count == printed_capacity) {
            printed_overflowed = true;
        } else {
            printed[printed_count++] = byte;
        }
        return static_cast<uint16_t>(printer_status() << 8 | byte);
    }
    if (function == 0x01 && port < 3) {
        ++initialised[port];
    }
    return static_cast<uint16_t>(0x90 << 8 | byte);
}

namespace {

struct ExecBlock {
    uint16_t environment;
    uint16_t tail_offset, tail_segment;
    uint16_t fcb1_offset, fcb1_segment;
    uint16_t fcb2_offset, fcb2_segment;
};

// Interrupt 21h function 4Ah: keeps `paragraphs` of this program's block.
void shrink_to(uint16_t paragraphs) {
    uint16_t ax = 0x4a00;
    asm volatile("int $0x21" : "+a"(ax) : "b"(paragraphs) : "memory", "cc");
}

// Interrupt 21h function 48h: a new block, or 0.
[[nodiscard]] uint16_t allocate(uint16_t paragraphs) {
    uint16_t ax = 0x4800;
    bool failed = false;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(failed) : "b"(paragraphs) : "memory");
    return failed ? 0 : ax;
}

// Interrupt 21h function 4Bh: runs the program and waits for its end. DOS
// keeps no register of the caller but CS:IP, so the stack is restored here.
[[nodiscard]] bool exec(const char* program, ExecBlock& block) {
    uint16_t ax = 0x4b00;
    bool failed = false;
    asm volatile("pushw %%ds\n\t"
                 "pushw %%es\n\t"
                 "pushl %%ebp\n\t"
                 "movw %%ss, %%cs:kf_saved_ss\n\t"
                 "movl %%esp, %%cs:kf_saved_esp\n\t"
                 "int $0x21\n\t"
                 "cli\n\t"
                 "movw %%cs:kf_saved_ss, %%ss\n\t"
                 "movl %%cs:kf_saved_esp, %%esp\n\t"
                 "sti\n\t"
                 "popl %%ebp\n\t"
                 "popw %%es\n\t"
                 "popw %%ds"
                 : "+a"(ax), "=@ccc"(failed)
                 : "d"(program), "b"(&block)
                 : "cx", "si", "di", "memory");
    return !failed;
}

// Interrupt 21h function 4Dh: AL = the status, AH = how the program ended.
[[nodiscard]] uint16_t return_code() {
    uint16_t ax = 0x4d00;
    asm volatile("int $0x21" : "+a"(ax) : : "memory", "cc");
    return ax;
}

[[nodiscard]] bool load_feed(const char* name) {
    int32_t handle = dos::open_read(name);
    if (handle < 0) {
        return false;
    }
    int32_t count = dos::read_handle(static_cast<uint16_t>(handle), feed_bytes, sizeof feed_bytes);
    dos::close_handle(static_cast<uint16_t>(handle));
    if (count < 1) {
        return false;
    }
    printer_mode = feed_bytes[0];
    steps = reinterpret_cast<const Step*>(feed_bytes + 1);
    step_count = static_cast<uint16_t>((count - 1) / 3);
    return true;
}

void write_file(const char* name, const void* from, uint16_t count) {
    int32_t handle = dos::create(name);
    if (handle >= 0) {
        (void)dos::write_handle(static_cast<uint16_t>(handle), from, count);
        dos::close_handle(static_cast<uint16_t>(handle));
    }
}

// Writes the saved screens from the capture block, one write per screen.
void write_screens() {
    int32_t handle = dos::create("SCREENS.BIN");
    if (handle < 0) {
        return;
    }
    for (uint16_t i = 0; i < screens; ++i) {
        auto segment = static_cast<uint16_t>(capture_segment + i * screen_paragraphs);
        uint16_t ax = 0x4000;
        asm volatile("pushw %%ds\n\t"
                     "movw %%si, %%ds\n\t"
                     "int $0x21\n\t"
                     "popw %%ds"
                     : "+a"(ax)
                     : "b"(static_cast<uint16_t>(handle)), "c"(screen_bytes), "d"(0), "S"(segment)
                     : "memory", "cc");
    }
    dos::close_handle(static_cast<uint16_t>(handle));
}

char report[400];
uint16_t report_length = 0;

void report_text(const char* text) {
    while (*text != 0 && report_length < sizeof report) {
        report[report_length++] = *text++;
    }
}

void report_number(uint32_t value) {
    dos::DecimalDigits digits;
    report_text(dos::decimal(value, digits));
}

void report_line(const char* name, uint32_t value) {
    report_text(name);
    report_text(" ");
    report_number(value);
    report_text("\r\n");
}

[[nodiscard]] bool same(dos::FarPointer a, dos::FarPointer b) {
    return a.offset == b.offset && a.segment == b.segment;
}

// A command tail as DOS keeps it: a length byte, " word word", CR.
void build_tail(const CommandLine& line, uint8_t (&tail)[128]) {
    uint8_t length = 0;
    for (int i = 3; i < line.argc(); ++i) {
        tail[1 + length++] = ' ';
        for (const char* p = line.argv()[i]; *p != 0 && length < 120; ++p) {
            tail[1 + length++] = static_cast<uint8_t>(*p);
        }
    }
    tail[0] = length;
    tail[1 + length] = '\r';
}

constexpr uint16_t bios_data = 0x40;
constexpr uint16_t lpt1_at = 0x08;

} // namespace

extern "C" int dos_main() {
    const CommandLine line("KEYFEED");
    if (line.argc() < 3 || !load_feed(line.argv()[1])) {
        dos::print("usage: KEYFEED FEED.BIN PROGRAM.COM [WORDS...]\r\n");
        return 2;
    }
    shrink_to(0x1000);
    capture_segment = allocate(capture_paragraphs);
    if (capture_segment == 0) {
        dos::print("KEYFEED: no memory for the screens\r\n");
        return 2;
    }
    const dos::FarPointer break_before = dos::get_vector(0x1b);
    const dos::FarPointer ctrl_c_before = dos::get_vector(0x23);
    const dos::FarPointer old16 = dos::get_vector(0x16);
    const dos::FarPointer old17 = dos::get_vector(0x17);
    kf_old16[0] = old16.offset;
    kf_old16[1] = old16.segment;
    kf_old17[0] = old17.offset;
    kf_old17[1] = old17.segment;
    const uint16_t lpt1 = dos::peek_word(bios_data, lpt1_at);
    const uint16_t lpt2 = dos::peek_word(bios_data, lpt1_at + 2);
    const uint16_t lpt3 = dos::peek_word(bios_data, lpt1_at + 4);
    if (printer_mode == not_listed) {
        dos::poke_word(bios_data, lpt1_at, 0);
    }
    const uint16_t own = dos::own_segment();
    dos::set_vector(0x16, {static_cast<uint16_t>(reinterpret_cast<uintptr_t>(kf_isr16)), own});
    dos::set_vector(0x17, {static_cast<uint16_t>(reinterpret_cast<uintptr_t>(kf_isr17)), own});

    static uint8_t tail[128];
    build_tail(line, tail);
    ExecBlock block{
        0, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(tail)), own, 0x5c, own, 0x6c, own};
    const dos::FarPointer old21 = dos::get_vector(0x21);
    kf_old21[0] = old21.offset;
    kf_old21[1] = old21.segment;
    dos::set_vector(0x21, {static_cast<uint16_t>(reinterpret_cast<uintptr_t>(kf_isr21)), own});
    const bool started = exec(line.argv()[2], block);
    dos::set_vector(0x21, old21);
    const uint16_t ended = started ? return_code() : 0;
    save_screens_due();

    dos::set_vector(0x16, old16);
    dos::set_vector(0x17, old17);
    dos::poke_word(bios_data, lpt1_at, lpt1);
    const bool break_kept = same(break_before, dos::get_vector(0x1b));
    const bool ctrl_c_kept = same(ctrl_c_before, dos::get_vector(0x23));
    dos::set_vector(0x1b, break_before);

    write_screens();
    write_file("PRINTED.BIN", printed, printed_count);
    report_line("started", started);
    report_line("status", ended & 0xff);
    report_line("how", ended >> 8);
    report_line("ran_out", ran_out);
    report_line("steps_left", static_cast<uint16_t>(step_count - next_step));
    report_line("screens", screens);
    report_line("screens_overflowed", screens_overflowed);
    report_line("printed_overflowed", printed_overflowed);
    report_line("other_port_bytes", other_port_bytes);
    report_line("lpt1_listed", lpt1 != 0 && printer_mode != not_listed);
    report_line("lpt2_listed", lpt2 != 0);
    report_line("lpt3_listed", lpt3 != 0);
    report_line("initialised_lpt1", initialised[0]);
    report_line("initialised_lpt2", initialised[1]);
    report_line("initialised_lpt3", initialised[2]);
    report_line("vector_1b_restored", break_kept);
    report_line("vector_23_restored", ctrl_c_kept);
    // While 1Bh points into the program, 23h must too: DOS may end the
    // program on a Ctrl-C between two settings, and nothing gives 1Bh back.
    report_line("break_hooks_in_safe_order",
                kf_break_count == 4 && kf_break_log[0] == 0x23 && kf_break_log[1] == 0x1b &&
                    kf_break_log[2] == 0x1b && kf_break_log[3] == 0x23);
    write_file("RESULT.TXT", report, report_length);
    return 0;
}
