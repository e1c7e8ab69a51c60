#pragma once
#include <cstdint>

// One 256-byte text buffer as it crosses the resident interface (ES:DI).
struct TextBuffer {
    uint8_t bytes[256];
};

// Interrupt 16h issued with AH = function, AL = FFh, CX = cx and ES:DI =
// buffer; returns AX. With nothing hooked into the vector the BIOS hands AX
// back as it was given, (function << 8) | FFh, and touches nothing else.
class ResidentPort {
public:
    [[nodiscard]] virtual uint16_t call(uint8_t function, uint16_t cx, TextBuffer& buffer) = 0;

protected:
    ~ResidentPort() = default;
};
