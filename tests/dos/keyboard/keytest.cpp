// KEYTEST: reads keys the way a DOS program does, while its own timer hook
// puts keys into the BIOS keyboard buffer below every handler of
// interrupt 16h, as the keyboard interrupt stores typed keys. Writes what
// it read to a file, one line each, so that a test compares it exactly
// (DOS functions 01h and 0Ah echo to standard output).
//
//   KEYTEST FILE MODE [/P] [/T] [/S] [@TICK] KEY... [@TICK KEY...]...
//
// MODE: 00, 01, 10, 11   interrupt 16h: read, or peek (ZF) then read with
//                        00h or 10h; lines "XXXX", or "XXXX peek read YYYY"
//                        when the peek saw another key than the read got
//       D01, D06, D07, D08  DOS function 01h, 06h with DL=FFh (asked
//                        until a key comes), 07h, 08h; lines "XX"
//       D0B              DOS 0Bh until a key waits, then 08h (kbhit, getch)
//       D0A, D0C         one line through DOS 0Ah, or 0Ch with AL=0Ah; a
//                        line "XX" for each byte before the Return
//       RAW              takes keys from the buffer at 40:1Ah-40:1Ch itself
// /P   the timer hook peeks through interrupt 16h 01h on every tick
// /T   each line ends in " @N", N the tick the key was read on, counted
//      from the first tick a key was put in
// /S   slow: waits for the next tick after each key
// /C:N:FF:CCCC[:XXXX...]  after N keys read (0: before the first), calls
//      interrupt 16h with AH = FFh, CX = CCCCh and ES:DI at a buffer that
//      holds the bytes XX (hexadecimal, as many as given), as vorn calls
//      the resident (or 05h stuffs a key); up to 24 of them
// /V:N:XXXX:COUNT  after N keys read, stuffs COUNT keys XXXXh, XXXXh+1
//      and on with interrupt 16h 05h (calls as /C makes them)
// /A   each call's AX is written, as a line "=XXXX"
// /B   the last line is "beeps N": how often the timer hook found the
//      speaker newly switched on (port 61h bits 0 and 1)
// /Q:N:SSSS:EEEE:PPPP  after N keys read, the BIOS buffer's bounds at
//      40:80h and 40:82h become SSSS and EEEE, its head and tail PPPP;
//      up to 4 of them. The bounds of the start come back at the end.
// /X:SIZE  before the first key, the BIOS buffer moves into this
//      program's memory, SIZE bytes (at most 256), reached from segment
//      40h as a buffer extender places it
// @TICK: the keys after it go in on that tick (from the start; @1 at first)
// BRK: a Ctrl-Break as the BIOS makes one (bit 7 of 40:71h, interrupt
//      1Bh, the key 0000h), leaving the buffer as it is
//
// Reads until the key '#' (0423h; 23h through DOS), which is not written.
// A key '$' (0524h) goes in 150 ticks after the last key: if it is read,
// the line "timeout" ends the run, so that a key that never comes ends
// the test instead of hanging it.
#include <cstdint>

#include "platform/dos/command_line.h"
#include "platform/dos/dos.h"
#include "tests/dos/keyboard/bios_keys.h"

extern "C" {
extern uint16_t kt_old1c[2];
extern volatile uint16_t kt_ticks;
extern uint16_t kt_peek;
extern uint16_t kt_keys[256];
extern uint16_t kt_when[256];
extern uint16_t kt_count;
extern volatile uint16_t kt_next;
extern const uint8_t kt_isr1c[];
extern volatile uint16_t kt_beeps;
}

namespace {

constexpr uint16_t end_key = 0x0423;
// In the schedule: a Ctrl-Break (kt_isr1c).
constexpr uint16_t break_key = 0xffff;
constexpr uint16_t timeout_key = 0x0524;
constexpr uint16_t timeout_ticks = 150;
constexpr uint16_t max_lines = 400;

struct Call {
    uint16_t after;
    uint8_t function;
    uint16_t cx;
    uint8_t text[256];
};
constexpr uint8_t max_calls = 24;
Call calls[max_calls];
uint8_t call_count = 0;
uint16_t keys_read = 0;
bool with_answers = false;
bool with_beeps = false;

struct Bounds {
    uint16_t after;
    uint16_t start;
    uint16_t end;
    uint16_t pointer;
};
constexpr uint8_t max_bounds = 4;
Bounds bounds[max_bounds];
uint8_t bounds_count = 0;
// The BIOS buffer moved here with /X (words, so that it is aligned).
uint16_t extended[128];
uint16_t extended_size = 0;

char out[max_lines * 24];
uint16_t out_length = 0;
bool with_ticks = false;
bool slow = false;

void put(const char* text) {
    for (; *text != 0 && out_length < sizeof out; ++text) {
        out[out_length++] = *text;
    }
}

void put_hex(uint16_t value, uint8_t digits) {
    char text[5] = {};
    for (uint8_t i = 0; i < digits; ++i) {
        const auto nibble = static_cast<uint8_t>(value >> (4 * (digits - 1 - i)) & 0xf);
        text[i] = static_cast<char>(nibble < 10 ? '0' + nibble : 'A' + nibble - 10);
    }
    put(text);
}

// The buffer's bounds, head and tail, all at once.
void set_buffer(uint16_t start, uint16_t end, uint16_t pointer) {
    asm volatile("cli" : : : "memory");
    dos::poke_word(0x40, 0x80, start);
    dos::poke_word(0x40, 0x82, end);
    dos::poke_word(0x40, 0x1a, pointer);
    dos::poke_word(0x40, 0x1c, pointer);
    asm volatile("sti" : : : "memory");
}

void make_calls() {
    for (uint8_t i = 0; i < call_count; ++i) {
        Call& call = calls[i];
        if (call.after == keys_read) {
            auto ax = static_cast<uint16_t>(call.function << 8 | 0xff);
            asm volatile("pushl %%ebp\n\t"
                         "int $0x16\n\t"
                         "popl %%ebp"
                         : "+a"(ax)
                         : "c"(call.cx), "D"(call.text)
                         : "bx", "dx", "si", "memory", "cc");
            if (with_answers) {
                put("=");
                put_hex(ax, 4);
                put("\r\n");
            }
        }
    }
    for (uint8_t i = 0; i < bounds_count; ++i) {
        const Bounds& b = bounds[i];
        if (b.after == keys_read) {
            set_buffer(b.start, b.end, b.pointer);
        }
    }
}

void end_line() {
    ++keys_read;
    if (with_ticks) {
        dos::DecimalDigits digits;
        put(" @");
        put(dos::decimal(kt_ticks - kt_when[0], digits));
    }
    put("\r\n");
    make_calls();
    if (slow) {
        const uint16_t now = kt_ticks;
        while (kt_ticks == now) {
        }
    }
}

// Interrupt 21h with AH = `function` and DL = `dl`; AL comes back, and ZF.
[[nodiscard]] uint8_t dos_call(uint8_t function, uint8_t dl, bool* zero = nullptr) {
    auto ax = static_cast<uint16_t>(function << 8);
    bool z = false;
    asm volatile("int $0x21" : "+a"(ax), "=@ccz"(z) : "d"(static_cast<uint16_t>(dl)) : "memory");
    if (zero != nullptr) {
        *zero = z;
    }
    return static_cast<uint8_t>(ax);
}

[[nodiscard]] uint16_t raw_read() {
    for (;;) {
        const uint16_t head = dos::peek_word(0x40, 0x1a);
        if (head != dos::peek_word(0x40, 0x1c)) {
            const uint16_t key = dos::peek_word(0x40, head);
            auto next = static_cast<uint16_t>(head + 2);
            if (next >= dos::peek_word(0x40, 0x82)) {
                next = dos::peek_word(0x40, 0x80);
            }
            dos::poke_word(0x40, 0x1a, next);
            return key;
        }
    }
}

// One key through `mode`, as the program reads it; false at the end.
[[nodiscard]] bool word_keys(uint8_t function) {
    for (uint16_t n = 0; n < max_lines; ++n) {
        uint16_t key = 0;
        uint16_t peeked = 0;
        const bool peek = function == 0x01 || function == 0x11;
        if (function == 0xff) {
            key = raw_read();
        } else if (peek) {
            while (!bios_peek(function, peeked)) {
            }
            key = bios_read(static_cast<uint8_t>(function & 0x10));
        } else {
            key = bios_read(function);
        }
        if (key == end_key) {
            return true;
        }
        if (key == timeout_key) {
            return false;
        }
        put_hex(peek ? peeked : key, 4);
        if (peek && peeked != key) {
            put(" peek read ");
            put_hex(key, 4);
        }
        end_line();
    }
    return true;
}

[[nodiscard]] uint8_t dos_key(uint8_t function) {
    bool none = true;
    uint8_t byte = 0;
    switch (function) {
    case 0x06:
        while (none) {
            byte = dos_call(0x06, 0xff, &none);
        }
        return byte;
    case 0x0b:
        while (dos_call(0x0b, 0) == 0) {
        }
        return dos_call(0x08, 0);
    default:
        return dos_call(function, 0);
    }
}

[[nodiscard]] bool byte_keys(uint8_t function) {
    for (uint16_t n = 0; n < max_lines; ++n) {
        const uint8_t byte = dos_key(function);
        if (byte == static_cast<uint8_t>(end_key)) {
            return true;
        }
        if (byte == static_cast<uint8_t>(timeout_key)) {
            return false;
        }
        put_hex(byte, 2);
        end_line();
    }
    return true;
}

// Interrupt 21h 0Ah, or 0Ch with AL = 0Ah, into a buffer of 128 bytes.
[[nodiscard]] bool line_keys(uint8_t function) {
    static uint8_t line[2 + 128] = {128};
    auto ax = static_cast<uint16_t>(function << 8 | 0x0a);
    asm volatile("int $0x21" : "+a"(ax) : "d"(line) : "memory", "cc");
    for (uint8_t i = 0; i < line[1]; ++i) {
        if (line[2 + i] == static_cast<uint8_t>(timeout_key)) {
            return false;
        }
        put_hex(line[2 + i], 2);
        end_line();
    }
    return true;
}

struct Mode {
    const char* name;
    uint8_t function;
    bool (*read)(uint8_t);
};

constexpr Mode modes[] = {
    {"00", 0x00, word_keys},  {"01", 0x01, word_keys},  {"10", 0x10, word_keys},
    {"11", 0x11, word_keys},  {"RAW", 0xff, word_keys}, {"D01", 0x01, byte_keys},
    {"D06", 0x06, byte_keys}, {"D07", 0x07, byte_keys}, {"D08", 0x08, byte_keys},
    {"D0B", 0x0b, byte_keys}, {"D0A", 0x0a, line_keys}, {"D0C", 0x0c, line_keys},
};

// Hexadecimal digits, `count` of them, or -1.
[[nodiscard]] int32_t hex_digits(const char*& text, uint8_t count) {
    int32_t value = 0;
    for (uint8_t i = 0; i < count; ++i, ++text) {
        const char c = *text;
        const int32_t digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
        if (digit < 0) {
            return -1;
        }
        value = value * 16 + digit;
    }
    return value;
}

// /C:N:FF:CCCC[:XXXX...]
[[nodiscard]] bool parse_call(const char* text) {
    if (call_count == max_calls) {
        return false;
    }
    Call& call = calls[call_count++];
    for (call.after = 0; *text >= '0' && *text <= '9'; ++text) {
        call.after = static_cast<uint16_t>(call.after * 10 + (*text - '0'));
    }
    if (*text++ != ':') {
        return false;
    }
    const int32_t function = hex_digits(text, 2);
    if (function < 0 || *text++ != ':') {
        return false;
    }
    const int32_t cx = hex_digits(text, 4);
    if (cx < 0) {
        return false;
    }
    call.function = static_cast<uint8_t>(function);
    call.cx = static_cast<uint16_t>(cx);
    if (*text == 0) {
        return true;
    }
    if (*text++ != ':') {
        return false;
    }
    for (uint16_t i = 0; *text != 0 && i < sizeof call.text; ++i) {
        const int32_t byte = hex_digits(text, 2);
        if (byte < 0) {
            return false;
        }
        call.text[i] = static_cast<uint8_t>(byte);
    }
    return *text == 0;
}

// /V:N:XXXX:COUNT
[[nodiscard]] bool parse_stuffing(const char* text) {
    uint16_t after = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        after = static_cast<uint16_t>(after * 10 + (*text - '0'));
    }
    int32_t key = -1;
    if (*text++ != ':' || (key = hex_digits(text, 4)) < 0 || *text++ != ':') {
        return false;
    }
    uint16_t count = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        count = static_cast<uint16_t>(count * 10 + (*text - '0'));
    }
    for (uint16_t i = 0; i < count; ++i) {
        if (call_count == max_calls) {
            return false;
        }
        Call& call = calls[call_count++];
        call.after = after;
        call.function = 0x05;
        call.cx = static_cast<uint16_t>(key + i);
    }
    return *text == 0;
}

// /Q:N:SSSS:EEEE:PPPP
[[nodiscard]] bool parse_bounds(const char* text) {
    if (bounds_count == max_bounds) {
        return false;
    }
    Bounds& b = bounds[bounds_count++];
    for (b.after = 0; *text >= '0' && *text <= '9'; ++text) {
        b.after = static_cast<uint16_t>(b.after * 10 + (*text - '0'));
    }
    int32_t values[3] = {};
    for (int32_t& value : values) {
        if (*text++ != ':' || (value = hex_digits(text, 4)) < 0) {
            return false;
        }
    }
    b.start = static_cast<uint16_t>(values[0]);
    b.end = static_cast<uint16_t>(values[1]);
    b.pointer = static_cast<uint16_t>(values[2]);
    return *text == 0;
}

// /X:SIZE: the offset of `extended` from segment 40h, or 0 when the
// program lies too high for it.
[[nodiscard]] uint16_t extended_offset() {
    const uint32_t linear = static_cast<uint32_t>(dos::own_segment()) * 16 +
                            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(extended));
    const uint32_t offset = linear - 0x400;
    return offset + sizeof extended <= 0xffff ? static_cast<uint16_t>(offset) : 0;
}

[[nodiscard]] bool same(const char* a, const char* b) {
    for (; *a != 0 && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

[[nodiscard]] int usage() {
    dos::print("usage: KEYTEST FILE MODE [/P] [/T] [/S] [/A] [/B] [/C:N:FF:CCCC[:XX...]] "
               "[/V:N:XXXX:COUNT] [/Q:N:SSSS:EEEE:PPPP] [/X:SIZE] [@TICK] KEY...\r\n");
    return 2;
}

} // namespace

extern "C" int dos_main() {
    const CommandLine line("KEYTEST");
    if (line.argc() < 3) {
        return usage();
    }
    const Mode* mode = nullptr;
    for (const Mode& m : modes) {
        if (same(line.argv()[2], m.name)) {
            mode = &m;
        }
    }
    if (mode == nullptr) {
        return usage();
    }
    uint16_t when = 1;
    for (int i = 3; i < line.argc(); ++i) {
        const char* word = line.argv()[i];
        if (same(word, "/P")) {
            kt_peek = 1;
        } else if (same(word, "/T")) {
            with_ticks = true;
        } else if (same(word, "/S")) {
            slow = true;
        } else if (same(word, "/A")) {
            with_answers = true;
        } else if (same(word, "/B")) {
            with_beeps = true;
        } else if (word[0] == '/' && word[1] == 'C' && word[2] == ':') {
            if (!parse_call(word + 3)) {
                return usage();
            }
        } else if (word[0] == '/' && word[1] == 'V' && word[2] == ':') {
            if (!parse_stuffing(word + 3)) {
                return usage();
            }
        } else if (word[0] == '/' && word[1] == 'Q' && word[2] == ':') {
            if (!parse_bounds(word + 3)) {
                return usage();
            }
        } else if (word[0] == '/' && word[1] == 'X' && word[2] == ':') {
            for (word += 3; *word >= '0' && *word <= '9'; ++word) {
                extended_size = static_cast<uint16_t>(extended_size * 10 + (*word - '0'));
            }
            if (extended_size < 4 || extended_size > sizeof extended || extended_offset() == 0) {
                return usage();
            }
        } else if (same(word, "BRK")) {
            kt_keys[kt_count] = break_key;
            kt_when[kt_count++] = when;
        } else if (word[0] == '@') {
            when = 0;
            for (++word; *word >= '0' && *word <= '9'; ++word) {
                when = static_cast<uint16_t>(when * 10 + (*word - '0'));
            }
        } else {
            const int32_t key = hex_word(word);
            if (key < 0 || kt_count == 255) {
                return usage();
            }
            kt_keys[kt_count] = static_cast<uint16_t>(key);
            kt_when[kt_count++] = when;
        }
    }
    kt_keys[kt_count] = timeout_key;
    kt_when[kt_count++] = static_cast<uint16_t>(when + timeout_ticks);

    const uint16_t old_start = dos::peek_word(0x40, 0x80);
    const uint16_t old_end = dos::peek_word(0x40, 0x82);
    if (extended_size != 0) {
        set_buffer(extended_offset(), static_cast<uint16_t>(extended_offset() + extended_size),
                   extended_offset());
    }
    const dos::FarPointer old = dos::get_vector(0x1c);
    kt_old1c[0] = old.offset;
    kt_old1c[1] = old.segment;
    dos::set_vector(
        0x1c, {static_cast<uint16_t>(reinterpret_cast<uintptr_t>(kt_isr1c)), dos::own_segment()});
    make_calls();
    const bool ended = mode->read(mode->function);
    dos::set_vector(0x1c, old);
    if (extended_size != 0 || bounds_count != 0) {
        set_buffer(old_start, old_end, old_start);
    }
    if (!ended) {
        put("timeout\r\n");
    }
    if (with_beeps) {
        dos::DecimalDigits digits;
        put("beeps ");
        put(dos::decimal(kt_beeps, digits));
        put("\r\n");
    }
    const int32_t handle = dos::create(line.argv()[1]);
    if (handle < 0) {
        return 3;
    }
    (void)dos::write_handle(static_cast<uint16_t>(handle), out, out_length);
    dos::close_handle(static_cast<uint16_t>(handle));
    return ended ? 0 : 1;
}
