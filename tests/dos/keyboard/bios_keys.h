#pragma once
// What the DOS keyboard test programs share: the key codes of their command
// lines and the BIOS keyboard calls they make.

#include <cstdint>

// A key code of exactly 4 hexadecimal digits, or -1.
[[nodiscard]] inline int32_t hex_word(const char* text) {
    int32_t value = 0;
    uint8_t digits = 0;
    for (; *text != 0; ++text, ++digits) {
        const char c = *text;
        int32_t digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        }
        if (digit < 0 || digits == 4) {
            return -1;
        }
        value = value * 16 + digit;
    }
    return digits == 4 ? value : -1;
}

// Interrupt 16h 00h or 10h: the key read, waiting for one.
[[nodiscard]] inline uint16_t bios_read(uint8_t function) {
    auto ax = static_cast<uint16_t>(function << 8);
    asm volatile("int $0x16" : "+a"(ax) : : "memory", "cc");
    return ax;
}

// Interrupt 16h 01h or 11h: false (ZF set) when no key waits.
[[nodiscard]] inline bool bios_peek(uint8_t function, uint16_t& key) {
    auto ax = static_cast<uint16_t>(function << 8);
    bool none = false;
    asm volatile("int $0x16" : "+a"(ax), "=@ccz"(none) : : "memory");
    key = ax;
    return !none;
}
