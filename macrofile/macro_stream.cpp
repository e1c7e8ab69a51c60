#include "macrofile/macro_stream.h"

#include "lister/listing.h"
#include "loader/console_output.h"

namespace {
constexpr uint8_t end_of_file_mark = 0x1A;
}

bool MacroStream::open(const char* file_name) {
    if (source_.open(file_name))
        return true;
    console_put_string(out_, "\nError opening macro file\n");
    finish(1);
    return false;
}

// Reads the next block; false at the end of the file or on an error, with
// the program ended accordingly.
bool MacroStream::refill() {
    if (finished_)
        return false;
    if (end_mark_) {
        end_of_file();
        return false;
    }
    const int16_t count = source_.read(block_, block_size);
    if (count < 0 || count > static_cast<int16_t>(block_size)) {
        console_print(out_, "\nError reading macro file in line %d\n", line_number_);
        finish(1);
        return false;
    }
    if (count == 0) {
        end_of_file();
        return false;
    }
    position_ = 0;
    filled_ = static_cast<uint16_t>(count);
    // A 1Ah ends the file: the block is cut there once, so the readers
    // never have to look for it byte by byte.
    const void* mark = memchr(block_, end_of_file_mark, filled_);
    if (mark != nullptr) {
        filled_ = static_cast<uint16_t>(static_cast<const uint8_t*>(mark) - block_);
        end_mark_ = true;
    }
    return true;
}

// The slow path of next_char: a loop, not a call back into it, so that a
// long run of blocks holding only carriage returns costs no stack.
int16_t MacroStream::refill_and_next() {
    while (refill()) {
        const int16_t c = next_in_block();
        if (c != ended)
            return c;
    }
    return ended;
}

bool MacroStream::skip_line() {
    if (pushed_back_ != ended) {
        const int16_t c = pushed_back_;
        pushed_back_ = ended;
        if (c == '\n')
            return true;
    }
    for (;;) {
        const void* found = memchr(block_ + position_, '\n', filled_ - position_);
        if (found != nullptr) {
            position_ = static_cast<uint16_t>(static_cast<const uint8_t*>(found) - block_ + 1);
            ++line_number_;
            return true;
        }
        position_ = filled_;
        const int16_t c = refill_and_next();
        if (c == ended)
            return false;
        if (c == '\n')
            return true;
    }
}

void MacroStream::definition_error(uint16_t source_line) {
    console_print(out_, "\nMacro definition error in line %d\n", line_number_);
    console_print(out_, "Caused by load source line %d\n", source_line);
    console_print(out_, "b -> \"%s\"", reinterpret_cast<const char*>(b));
    finish(1);
}

void MacroStream::refused() {
    console_print(out_, "\nVORN error in line %d\n", line_number_);
    finish(1);
}

// A complete load ends with the listing of what the resident now holds.
void MacroStream::end_of_file() {
    list_macro_table(out_, port_);
    finish(0);
}

void MacroStream::finish(int status) {
    finished_ = true;
    status_ = status;
    position_ = filled_ = 0;
    end_mark_ = false;
    pushed_back_ = ended;
}
