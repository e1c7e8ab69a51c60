#include "platform/host/console_stdout.h"

#include <cerrno>
#include <unistd.h>

void StdoutConsole::write_byte(uint8_t byte) {
    if (count_ == sizeof pending_) {
        flush();
    }
    pending_[count_++] = byte;
}

void StdoutConsole::flush() {
    std::size_t done = 0;
    while (done < count_ && failure_ == 0) {
        const ssize_t n = write(STDOUT_FILENO, pending_ + done, count_ - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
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
