#include "platform/host/file_source.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

FileSource::~FileSource() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

bool FileSource::open(const char* name) {
    if (fd_ >= 0) {
        close(fd_);
    }
    do {
        fd_ = ::open(name, O_RDONLY | O_CLOEXEC);
    } while (fd_ < 0 && errno == EINTR);
    return fd_ >= 0;
}

int16_t FileSource::read(uint8_t* into, uint16_t capacity) {
    if (fd_ < 0) {
        return read_error;
    }
    // The count must fit the signed 16-bit result.
    const uint16_t most = capacity > 0x7FFF ? 0x7FFF : capacity;
    ssize_t n;
    do {
        n = ::read(fd_, into, most);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? read_error : static_cast<int16_t>(n);
}
