#include "macrofile/macro_stream.h"

namespace {
constexpr uint8_t end_of_file_mark = 0x1A;
}

// Reads the next block; false at the end of the file or after a failed
// read, from when on every read answers the same.
bool MacroStream::refill() {
    if (stopped_) {
        return false;
    }
    if (end_mark_) {
        stop(false);
        return false;
    }
    const uint8_t* block = nullptr;
    const int32_t count = source_.read_block(block);
    if (count < 0 || (count > 0 && block == nullptr)) {
        stop(true);
        return false;
    }
    if (count == 0) {
        stop(false);
        return false;
    }
    position_ = block;
    filled_ = block + count;
    // A 1Ah ends the file: the block is cut there once, so the readers
    // never have to look for it byte by byte.
    const void* mark = memchr(block, end_of_file_mark, static_cast<size_t>(count));
    if (mark != nullptr) {
        filled_ = static_cast<const uint8_t*>(mark);
        end_mark_ = true;
    }
    return true;
}

// The slow path of next_char: a loop, not a call back into it, so that a
// long run of blocks holding only carriage returns costs no stack.
int16_t MacroStream::refill_and_next() {
    while (refill()) {
        const int16_t c = next_in_block();
        if (c != end) {
            return c;
        }
    }
    return end;
}

bool MacroStream::skip_line() {
    if (pushed_back_ != end) {
        const int16_t c = pushed_back_;
        pushed_back_ = end;
        if (c == '\n') {
            return true;
        }
    }
    for (;;) {
        const void* found = memchr(position_, '\n', static_cast<size_t>(filled_ - position_));
        if (found != nullptr) {
            position_ = static_cast<const uint8_t*>(found) + 1;
            new_line();
            return true;
        }
        position_ = filled_;
        const int16_t c = refill_and_next();
        if (c == end) {
            return false;
        }
        if (c == '\n') {
            return true;
        }
    }
}

void MacroStream::stop(bool failed) {
    stopped_ = true;
    read_failed_ = failed;
    position_ = filled_ = no_block;
    end_mark_ = false;
    pushed_back_ = end;
}
