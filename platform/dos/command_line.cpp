#include "platform/dos/command_line.h"

namespace {

[[nodiscard]] bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// The PSP lies at offset 0 of the program's segment; the pointer is made
// opaque so that the compiler does not take the low address for null.
[[nodiscard]] const uint8_t* psp_tail() {
    const uint8_t* tail = nullptr;
    asm("movl $0x80, %0" : "=r"(tail));
    return tail;
}

} // namespace

CommandLine::CommandLine(const char* program_name) {
    const uint8_t* tail = psp_tail();
    uint8_t length = tail[0] > 126 ? 126 : tail[0];
    for (uint8_t i = 0; i < length; ++i) {
        text_[i] = static_cast<char>(tail[1 + i]);
        if (text_[i] == '\r') {
            length = i;
        }
    }
    text_[length] = 0;
    words_[count_++] = program_name;
    char* p = text_;
    while (*p != 0 && count_ <= max_words) {
        while (is_blank(*p)) {
            *p++ = 0;
        }
        if (*p == 0) {
            break;
        }
        words_[count_++] = p;
        while (*p != 0 && !is_blank(*p)) {
            ++p;
        }
    }
    words_[count_] = nullptr;
}
