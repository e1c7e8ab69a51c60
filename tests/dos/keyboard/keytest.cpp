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
//      the resident; up to 4 of them
// @TICK: the keys after it go in on that tick (from the start; @1 at first)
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
}

namespace {

constexpr uint16_t end_key = 0x0423;
constexpr uint16_t timeout_key = 0x0524;
constexpr uint16_t timeout_ticks = 150;
constexpr uint16_t max_lines = 400;

struct Call {
    uint16_t after;
    uint8_t function;
    uint16_t cx;
    uint8_t text[256];
};
constexpr uint8_t max_calls = 4;
Call calls[max_calls];
uint8_t call_count = 0;
uint16_t keys_read = 0;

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
        }
    }
}

void end_line() {
    ++keys_read;
    make_calls();
    if (with_ticks) {
        dos::DecimalDigits digits;
        put(" @");
        put(dos::decimal(kt_ticks - kt_when[0], digits));
    }
    put("\r\n");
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

[[nodiscard]] bool same(const char* a, const char* b) {
    for (; *a != 0 && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

[[nodiscard]] int usage() {
    dos::print("usage: KEYTEST FILE MODE [/P] [/T] [/S] [/C:N:FF:CCCC[:XX...]] [@TICK] KEY...\r\n");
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
        } else if (word[0] == '/' && word[1] == 'C' && word[2] == ':') {
            if (!parse_call(word + 3)) {
                return usage();
            }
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

    const dos::FarPointer old = dos::get_vector(0x1c);
    kt_old1c[0] = old.offset;
    kt_old1c[1] = old.segment;
    dos::set_vector(
        0x1c, {static_cast<uint16_t>(reinterpret_cast<uintptr_t>(kt_isr1c)), dos::own_segment()});
    make_calls();
    const bool ended = mode->read(mode->function);
    dos::set_vector(0x1c, old);
    if (!ended) {
        put("timeout\r\n");
    }
    const int32_t handle = dos::create(line.argv()[1]);
    if (handle < 0) {
        return 3;
    }
    (void)dos::write_handle(static_cast<uint16_t>(handle), out, out_length);
    dos::close_handle(static_cast<uint16_t>(handle));
    return ended ? 0 : 1;
}
