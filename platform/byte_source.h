#pragma once
#include <cstdint>

// The macro file as raw bytes, read sequentially in blocks. Carriage
// returns, the 1Ah end mark and push-back are handled above this layer,
// identically on every target, so a platform only opens and reads. The
// block lives in the source, so each platform picks its own block size.
class ByteSource {
public:
    static constexpr int32_t read_error = -1;

    // Opens `name` (zero-terminated) for reading; false when it cannot.
    [[nodiscard]] virtual bool open(const char* name) = 0;
    // Reads the next block of the file into the source's own buffer and
    // points `block` at it, valid until the next call: the count read, 0 at
    // the end of the file, or read_error.
    [[nodiscard]] virtual int32_t read_block(const uint8_t*& block) = 0;
    // Is `word`, a command-line word that begins with "/" and is longer
    // than two characters, the name of an existing file? Where "/" always
    // begins an option (DOS), never.
    [[nodiscard]] virtual bool names_file(const char* word) {
        (void)word;
        return false;
    }

    // Characters the source could not give as they are (a UTF-8 character
    // with no PC byte), counted as the blocks that hold them are read: a
    // definition during which the count grows is not installed. The source
    // reports each itself.
    [[nodiscard]] virtual uint32_t rejected() const { return 0; }

protected:
    ~ByteSource() = default;
};
