#include "platform/host/file_source.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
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
    name_ = name;
    do {
        fd_ = ::open(name, O_RDONLY | O_CLOEXEC);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) {
        failure_ = errno;
        return false;
    }
    struct stat info {};
    if (fstat(fd_, &info) == 0 && S_ISDIR(info.st_mode)) {
        close(fd_);
        fd_ = -1;
        failure_ = EISDIR;
        return false;
    }
    block_.resize(block_size);
    return true;
}

int32_t FileSource::read_block(const uint8_t*& block) {
    if (fd_ < 0) {
        return read_error;
    }
    ssize_t n;
    do {
        n = ::read(fd_, block_.data(), block_.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        failure_ = errno;
        return read_error;
    }
    block = block_.data();
    return static_cast<int32_t>(n);
}

bool FileSource::names_file(const char* word) {
    struct stat info {};
    return stat(word, &info) == 0 && !S_ISDIR(info.st_mode);
}
