#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/byte_source.h"
#include "platform/diagnostics.h"

// The macro file, read from the file system whole when it is opened, then
// handed on in blocks of 64 KiB. Only a regular file or a pipe is read, and
// only up to a size limit, so that endless input (a device, a pipe that
// never ends) is refused before the table is touched. A file in UTF-8 can
// be read as such: each character becomes its PC byte (code page 437).
class FileSource final : public ByteSource {
public:
    static constexpr std::size_t block_size = 64 * 1024;
    static constexpr uint64_t default_size_limit = 16u * 1024 * 1024;

    // How the file's bytes become the characters the load reads.
    enum class Decoding : uint8_t {
        bytes,     // as they are (code page 437)
        utf8,      // UTF-8 only: a file that is not valid UTF-8 is refused
        automatic, // UTF-8 when the file is valid UTF-8 and holds a character
                   // beyond ASCII, else bytes
    };
    // A byte-order mark at the start of the file is skipped in every
    // decoding: it is no character of the file.

    FileSource() = default;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    ~FileSource();

    void set_size_limit(uint64_t bytes) { size_limit_ = bytes; }
    void set_decoding(Decoding decoding) { decoding_ = decoding; }
    // Called once for each character with no PC byte, as the load reaches it.
    void on_rejected(std::function<void(Place, char32_t)> handler) {
        on_rejected_ = std::move(handler);
    }
    // Called at open, in the automatic decoding, for a file with bytes from
    // 80h that is not valid UTF-8 (and so is read as bytes): the first byte
    // that is no part of a character, and its place.
    void on_read_as_bytes(std::function<void(Place, uint8_t)> handler) {
        on_read_as_bytes_ = std::move(handler);
    }

    // Refuses, like a file that is not there: a directory, anything but a
    // regular file or a pipe, and a file over the size limit; the table
    // must not be emptied for them.
    [[nodiscard]] bool open(const char* name) override;
    [[nodiscard]] int32_t read_block(const uint8_t*& block) override;
    // An existing entry that is not a directory.
    [[nodiscard]] bool names_file(const char* word) override;
    [[nodiscard]] uint32_t rejected() const override { return rejected_count_; }

    // The errno of the last open or read that failed; 0 when none has.
    [[nodiscard]] int failure() const { return failure_; }
    // Why the last open or read failed, in words; empty when none has.
    [[nodiscard]] std::string reason() const;
    // The name last given to open.
    [[nodiscard]] const std::string& name() const { return name_; }
    // Was the file read as UTF-8?
    [[nodiscard]] bool decoded() const { return decoded_; }
    // The last open refused a file that is not valid UTF-8 (Decoding::utf8):
    // the first byte that is no part of a character, and its place.
    [[nodiscard]] bool invalid_utf8() const { return invalid_utf8_; }
    [[nodiscard]] Place invalid_place() const { return invalid_place_; }
    [[nodiscard]] uint8_t invalid_byte() const { return invalid_byte_; }
    // That refusal as the line for standard error: FILE:LINE:COLUMN: error: ...
    [[nodiscard]] std::string invalid_utf8_line() const;

private:
    // A character with no PC byte: where it stands in data_ and in the file.
    struct Rejection {
        std::size_t offset;
        Place place;
        char32_t character;
    };
    [[nodiscard]] bool read_all(int fd);
    void decode(const std::vector<uint8_t>& raw);

    std::string name_;
    int failure_ = 0;
    bool too_large_ = false;
    bool odd_type_ = false;
    bool read_failed_ = false; // a read failed after data_: it fails at its end
    uint64_t size_limit_ = default_size_limit;
    Decoding decoding_ = Decoding::bytes;
    bool decoded_ = false;
    std::vector<uint8_t> data_;
    std::size_t position_ = 0;
    std::vector<Rejection> rejections_;
    std::size_t next_rejection_ = 0;
    uint32_t rejected_count_ = 0;
    std::function<void(Place, char32_t)> on_rejected_;
    std::function<void(Place, uint8_t)> on_read_as_bytes_;
    bool invalid_utf8_ = false;
    Place invalid_place_{};
    uint8_t invalid_byte_ = 0;
};

// The UTF-8 sequence at `p` (of `left` bytes): its length and code point,
// or 0 when it is not a valid character.
[[nodiscard]] std::size_t utf8_character(const uint8_t* p, std::size_t left, char32_t& c);
