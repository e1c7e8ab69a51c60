#pragma once
#include <cstdint>

#include "platform/resident_port.h"

// The stand-in resident enhancer's macro table, shared by the host daemon
// and the DOS TSR. Storage is the caller's: on DOS it sits behind the
// resident code, on the host it is a static array.
class ResidentTable {
public:
    // Starts an empty table of `size` bytes (1..65534) over `storage`.
    void init(uint8_t* storage, uint16_t size);
    // True for the functions the table answers: 80h to 87h.
    [[nodiscard]] static bool handles(uint8_t function);
    // Answers one call of functions 80h to 87h; returns AX.
    [[nodiscard]] uint16_t answer(uint8_t function, uint16_t cx, TextBuffer& buffer);
};
