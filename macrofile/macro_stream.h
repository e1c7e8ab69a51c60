#pragma once
#include <cstdint>
#include <cstring>

#include "platform/byte_source.h"
#include "platform/diagnostics.h"

// The macro file as the load loop and the key parser read it: carriage
// returns dropped, 1Ah taken as the end, line feeds counted once, one
// character of push-back. It only reads: the end of the file and a failed
// read are reported to the caller, who decides what ends the load.
class MacroStream {
public:
    // What next_char answers once there is nothing more to read: at the end
    // of the file, and from a failed read on (read_failed() tells which).
    static constexpr int16_t end = -1;
    explicit MacroStream(ByteSource& source) : source_(source) {}
    MacroStream(const MacroStream&) = delete;
    MacroStream& operator=(const MacroStream&) = delete;

    // Opens the macro file; false when it cannot be opened.
    [[nodiscard]] bool open(const char* file_name) { return source_.open(file_name); }

    // The next character, 0 to 255, or `end`.
    [[nodiscard]] int16_t next_char() {
        if (pushed_back_ != end) {
            const int16_t c = pushed_back_;
            pushed_back_ = end;
            return c;
        }
        const int16_t c = next_in_block();
        return c != end ? c : refill_and_next();
    }

    // Gives `c`, the character just taken, again at the next next_char; a
    // line feed given again is not counted a second time.
    void put_back(uint8_t c) { pushed_back_ = c; }

    // Takes characters up to and including the next line feed; false when
    // the file ended (or a read failed) first.
    [[nodiscard]] bool skip_line();

    // Did the reading end with a failed read rather than the file's end?
    [[nodiscard]] bool read_failed() const { return read_failed_; }
    // Line feeds taken so far: the line an error report names.
    [[nodiscard]] int16_t line_number() const { return line_number_; }
    // The place of the character taken last (a character given again keeps
    // its place), lines and columns from 1; a line feed ends its line.
    [[nodiscard]] Place place() const { return {line_ + 1, column_}; }
    // Characters the source could not give as they are, so far.
    [[nodiscard]] uint32_t rejected() const { return kit_diagnostics ? source_.rejected() : 0; }
    // Characters next_char has taken so far (carriage returns not counted).
    [[nodiscard]] uint32_t taken() const { return taken_; }

private:
    // The next character of the block in hand, carriage returns dropped and
    // line feeds counted; `end` once the block is spent.
    [[nodiscard]] int16_t next_in_block() {
        while (position_ < filled_) {
            const uint8_t c = *position_++;
            if (c == '\r') {
                continue;
            }
            if (c == '\n') {
                new_line();
            } else if (kit_diagnostics) {
                ++column_;
            }
            if (kit_diagnostics) {
                ++taken_;
            }
            return c;
        }
        return end;
    }
    // The place is kept only where diagnostics are.
    void new_line() {
        ++line_number_;
        if (kit_diagnostics) {
            ++line_;
            column_ = 0;
        }
    }
    [[nodiscard]] int16_t refill_and_next();
    [[nodiscard]] bool refill();
    void stop(bool failed);

    // Where position_ and filled_ point while no block is in hand.
    static constexpr uint8_t no_block[1] = {};

    ByteSource& source_;
    // The block in hand, from the next character to its end.
    const uint8_t* position_ = no_block;
    const uint8_t* filled_ = no_block;
    bool end_mark_ = false; // the block ends at a 1Ah: nothing more is read
    bool stopped_ = false;  // nothing more is read: end of file or failure
    bool read_failed_ = false;
    int16_t pushed_back_ = end;
    int16_t line_number_ = 0;
    // The place for standard error: lines wider than 16 bits, from 0.
    uint32_t line_ = 0;
    uint16_t column_ = 0;
    uint32_t taken_ = 0;
};
