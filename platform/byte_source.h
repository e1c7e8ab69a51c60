#pragma once
#include <cstdint>

// The macro file as raw bytes, read sequentially in blocks. Carriage
// returns, the 1Ah end mark and push-back are handled above this layer,
// identically on every target, so a platform only opens and reads.
class ByteSource {
public:
    static constexpr int16_t read_error = -1;

    // Opens `name` (zero-terminated) for reading; false when it cannot.
    [[nodiscard]] virtual bool open(const char* name) = 0;
    // Reads up to `capacity` bytes into `into`: the count read, 0 at the
    // end of the file, or read_error.
    [[nodiscard]] virtual int16_t read(uint8_t* into, uint16_t capacity) = 0;

protected:
    ~ByteSource() = default;
};
