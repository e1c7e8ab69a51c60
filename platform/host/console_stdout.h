#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/console.h"

// vorn's standard output, buffered; everything is written out by flush()
// and at the latest when the object ends.
class StdoutConsole final : public ConsoleOut {
public:
    StdoutConsole() = default;
    StdoutConsole(const StdoutConsole&) = delete;
    StdoutConsole& operator=(const StdoutConsole&) = delete;
    ~StdoutConsole() { flush(); }

    void write_byte(uint8_t byte) override;
    // Writes out every byte held so far.
    void flush();
    // The errno of the first write that failed, after which nothing more is
    // written; 0 while standard output takes everything.
    [[nodiscard]] int failure() const { return failure_; }

private:
    int failure_ = 0;
    uint8_t pending_[8192];
    std::size_t count_ = 0;
};
