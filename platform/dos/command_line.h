#pragma once
#include <cstdint>

// The command tail of the program's PSP (offset 80h: a length byte, then
// the text), split into words. Words are separated by blanks (spaces and
// tabs); quotes are ordinary characters, as a DOS file name holds no blank.
class CommandLine {
public:
    static constexpr uint8_t max_words = 64;

    // Splits the tail; argv[0] is `program_name`.
    explicit CommandLine(const char* program_name);
    [[nodiscard]] int argc() const { return count_; }
    [[nodiscard]] const char* const* argv() const { return words_; }

private:
    char text_[128];
    const char* words_[max_words + 2];
    int count_ = 0;
};
