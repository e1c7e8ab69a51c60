#pragma once
#include <cstdint>

// The macro file as raw bytes, read sequentially. Carriage returns, the 1Ah
// end mark and push-back are handled above this layer, identically on every
// target, so a platform only opens and reads.
class ByteSource {
public:
    static constexpr int16_t end_of_file = -1;
    static constexpr int16_t read_error = -2;

    // Opens `name` (zero-terminated) for reading; false when it cannot.
    [[nodiscard]] virtual bool open(const char* name) = 0;
    // Next byte 0..255, or end_of_file, or read_error.
    [[nodiscard]] virtual int16_t read_byte() = 0;

protected:
    ~ByteSource() = default;
};
