#pragma once
#include <cstdint>

// The BIOS keyboard service: key codes with the scan code in the high byte
// and the character code in the low byte. Ctrl-Break reads as 0000h,
// Ctrl-C as 2E03h.
class Keyboard {
public:
    // Interrupt 16h function 01h: is a keystroke waiting?
    [[nodiscard]] virtual bool key_ready() = 0;
    // Interrupt 16h function 00h: waits for a keystroke and takes it.
    [[nodiscard]] virtual uint16_t read_key() = 0;

protected:
    ~Keyboard() = default;
};
