/*
 * Buffers output for one descriptor. write_byte drops the CR of each CR LF by holding every CR
 * until the next byte, and expands bytes from 80h into UTF-8 when that is on. put collects bytes
 * in pending_ and flushes when it is full. finish releases a held CR before the last flush.
 */
#include "platform/host/console_stdout.h"

#include <cerrno>
#include <unistd.h>

#include "keys/cp437.h"

void StdoutConsole::put(uint8_t byte) {
    if (count_ == sizeof pending_) {
        flush();
    }
    pending_[count_++] = byte;
    last_ = byte;
}

void StdoutConsole::write_byte(uint8_t byte) {
    // A held CR followed by anything but LF goes out as it is. So "a\rb" keeps its CR, and "\r\n"
    // becomes "\n".
    if (held_cr_) {
        held_cr_ = false;
        if (byte != '\n') {
            put('\r');
        }
    }
    if (byte == '\r') {
        held_cr_ = true;
        return;
    }
    if (byte >= 0x80 && utf8_) {
        char utf8[4];
        const std::size_t length = cp437_to_utf8(byte, utf8);
        for (std::size_t i = 0; i < length; ++i) {
            put(static_cast<uint8_t>(utf8[i]));
        }
        return;
    }
    put(byte);
}

void StdoutConsole::finish() {
    if (held_cr_) {
        held_cr_ = false;
        put('\r');
    }
    if (last_ != '\n' && isatty(fd_) == 1) {
        put('\n');
    }
    flush();
}

void StdoutConsole::flush() {
    std::size_t done = 0;
    // After the first failure no write is tried again. count_ is still reset, so later bytes are
    // dropped.
    while (done < count_ && failure_ == 0) {
        const ssize_t n = write(fd_, pending_ + done, count_ - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write of zero bytes is treated as a failure with EIO, so the loop cannot spin forever.
        if (n <= 0) {
            // Standard output is gone: nothing more can be shown, and the
            // program says so once it ends.
            failure_ = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    count_ = 0;
}
