#pragma once
#include <cstdint>

#include "platform/byte_source.h"
#include "platform/console.h"
#include "platform/resident_port.h"

// Standard output through interrupt 21h function 06h. That function takes
// DL = FFh as a request for input, so the byte FFh goes out through
// function 40h to handle 1 instead; both follow a redirection of stdout.
class DosConsole final : public ConsoleOut {
public:
    void write_byte(uint8_t byte) override;
};

// The macro file through interrupt 21h functions 3Dh, 3Fh and 3Eh, read in
// blocks of 512 bytes.
class DosFile final : public ByteSource {
public:
    static constexpr uint16_t block_size = 512;

    [[nodiscard]] bool open(const char* name) override;
    [[nodiscard]] int32_t read_block(const uint8_t*& block) override;
    // Reads up to `capacity` bytes into `into`: the count read, 0 at the end
    // of the file, or read_error.
    [[nodiscard]] int16_t read(uint8_t* into, uint16_t capacity);
    // Closes the file if it was opened.
    void close();

private:
    int32_t handle_ = -1;
    uint8_t block_[block_size];
};

// Interrupt 16h with AH = function, AL = FFh, CX and ES:DI = the buffer
// (ES = the program's own segment). DS, ES and EBP are saved around the
// call, whatever the function.
class BiosResidentPort final : public ResidentPort {
public:
    [[nodiscard]] uint16_t call(uint8_t function, uint16_t cx, TextBuffer& buffer) override;
};
