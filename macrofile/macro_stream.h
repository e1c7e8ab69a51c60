#pragma once
#include <cstdint>
#include <cstring>

#include "platform/byte_source.h"
#include "platform/console.h"
#include "platform/resident_port.h"

// The macro file as the load loop and the key parser read it: carriage
// returns dropped, 1Ah taken as the end, line feeds counted once, one
// character of push-back. It also owns what ends a load: the listing at
// the end of the file, and the error reports, after which every read
// answers `ended` and the load unwinds to its entry with exit_status().
class MacroStream {
public:
    static constexpr int16_t ended = -1;
    // Bytes read from the file at a time.
    static constexpr uint16_t block_size = 512;
    // Key name characters between "<" and ">", plus the stored ">" and 0.
    static constexpr uint16_t name_capacity = 81;

    MacroStream(ByteSource& source, ConsoleOut& out, ResidentPort& port)
        : source_(source), out_(out), port_(port) {}
    MacroStream(const MacroStream&) = delete;
    MacroStream& operator=(const MacroStream&) = delete;

    // Opens the macro file; false (after its message) when it cannot.
    [[nodiscard]] bool open(const char* file_name);

    // The next character, 0 to 255, or `ended` once the program has ended:
    // at the end of the file (after the listing) or on a read error.
    [[nodiscard]] int16_t next_char() {
        if (pushed_back_ != ended) {
            const int16_t c = pushed_back_;
            pushed_back_ = ended;
            return c;
        }
        const int16_t c = next_in_block();
        return c != ended ? c : refill_and_next();
    }

    // Gives `c`, the character just taken, again at the next next_char; a
    // line feed given again is not counted a second time.
    void put_back(uint8_t c) { pushed_back_ = c; }

    // Takes characters up to and including the next line feed; false once
    // the program has ended.
    [[nodiscard]] bool skip_line();

    // Prints the definition error report for load source line `source_line`
    // and ends the program with status 1.
    void definition_error(uint16_t source_line);
    // Reports a definition the resident refused; ends with status 1.
    void refused();

    // Has the program ended (end of file, error or refusal)?
    [[nodiscard]] bool has_ended() const { return finished_; }
    // The exit status the program ended with; 0 while it runs.
    [[nodiscard]] int exit_status() const { return status_; }
    // Line feeds taken so far: the line an error report names.
    [[nodiscard]] int16_t line_number() const { return line_number_; }
    // The resident the definitions are installed in.
    [[nodiscard]] ResidentPort& port() { return port_; }

    // The key name under analysis and the cursor `b` into it: the error
    // report shows the not yet consumed rest from `b` to the zero byte.
    uint8_t name_buffer[name_capacity] = {};
    const uint8_t* b = name_buffer;

private:
    // The next character of the block in hand, carriage returns dropped and
    // line feeds counted; `ended` once the block is spent.
    [[nodiscard]] int16_t next_in_block() {
        while (position_ < filled_) {
            const uint8_t c = block_[position_++];
            if (c == '\r')
                continue;
            if (c == '\n')
                ++line_number_;
            return c;
        }
        return ended;
    }
    [[nodiscard]] int16_t refill_and_next();
    [[nodiscard]] bool refill();
    void end_of_file();
    void finish(int status);

    ByteSource& source_;
    ConsoleOut& out_;
    ResidentPort& port_;
    uint8_t block_[block_size] = {};
    uint16_t position_ = 0;
    uint16_t filled_ = 0;
    bool end_mark_ = false; // the block ends at a 1Ah: nothing more is read
    int16_t pushed_back_ = ended;
    int16_t line_number_ = 0;
    bool finished_ = false;
    int status_ = 0;
};
