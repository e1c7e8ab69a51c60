#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/console.h"

// vorn's standard output, buffered; everything is written out by flush()
// and at the latest when the object ends. A line ends with LF alone: the
// CR before it is the DOS console's, and is dropped here. Where the
// terminal is UTF-8, the PC bytes 80h-FFh go out as UTF-8.
class StdoutConsole final : public ConsoleOut {
public:
    // Standard output, or another descriptor opened for writing.
    explicit StdoutConsole(int fd = 1) : fd_(fd) {}
    StdoutConsole(const StdoutConsole&) = delete;
    StdoutConsole& operator=(const StdoutConsole&) = delete;
    ~StdoutConsole() { flush(); }

    void write_byte(uint8_t byte) override;
    // Bytes 80h-FFh as UTF-8 from now on.
    void set_utf8(bool utf8) { utf8_ = utf8; }
    // Writes out every byte held so far.
    void flush();
    // The end of the run: a terminal gets a line end after a last line that
    // has none, so that the prompt starts on a line of its own; a file or
    // pipe gets exactly the bytes written. Then flush().
    void finish();
    // The errno of the first write that failed, after which nothing more is
    // written; 0 while standard output takes everything.
    [[nodiscard]] int failure() const { return failure_; }

private:
    void put(uint8_t byte);

    int fd_;
    int failure_ = 0;
    bool utf8_ = false;
    bool held_cr_ = false; // a CR that goes out unless an LF follows
    uint8_t last_ = '\n';  // the last byte written, as if after a line end
    uint8_t pending_[8192];
    std::size_t count_ = 0;
};
