#pragma once
#include <string>
#include <vector>

#include "platform/byte_source.h"

// The macro file, read straight from the file system in blocks of 64 KiB.
class FileSource final : public ByteSource {
public:
    static constexpr std::size_t block_size = 64 * 1024;

    FileSource() = default;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    ~FileSource();

    // A directory is refused like a file that is not there: it has nothing
    // to read, and the table must not be emptied for it.
    [[nodiscard]] bool open(const char* name) override;
    [[nodiscard]] int32_t read_block(const uint8_t*& block) override;
    // An existing entry that is not a directory.
    [[nodiscard]] bool names_file(const char* word) override;

    // The errno of the last open or read that failed; 0 when none has.
    [[nodiscard]] int failure() const { return failure_; }
    // The name last given to open.
    [[nodiscard]] const std::string& name() const { return name_; }

private:
    std::string name_;
    int fd_ = -1;
    int failure_ = 0;
    std::vector<uint8_t> block_;
};
