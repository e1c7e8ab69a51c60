#pragma once
#include <cstdint>

// Standard output of vorn, one byte at a time, passed on unchanged.
// DOS: interrupt 21h function 06h. Line-feed expansion is the caller's job.
class ConsoleOut {
public:
    virtual void write_byte(uint8_t byte) = 0;

protected:
    ~ConsoleOut() = default;
};
