#pragma once
#include "platform/byte_source.h"

// The macro file, read straight from the file system.
class FileSource final : public ByteSource {
public:
    FileSource() = default;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    ~FileSource();

    [[nodiscard]] bool open(const char* name) override;
    [[nodiscard]] int16_t read(uint8_t* into, uint16_t capacity) override;

private:
    int fd_ = -1;
};
