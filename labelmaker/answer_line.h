#pragma once
#include <array>
#include <cstdint>
#include <string_view>

#include "labelmaker/step.h"
#include "labelmaker/teletype.h"
#include "platform/keyboard.h"

// The characters typed after the answer prompt.
struct AnswerLine {
    static constexpr uint8_t capacity = 255;
    std::array<char, capacity> bytes{};
    uint8_t length = 0;

    [[nodiscard]] std::string_view text() const { return {bytes.data(), length}; }
};

// Lets the user type one answer line at the cursor (just behind the prompt)
// until RETURN, then leaves the cursor at the start of the row below the
// line. Ctrl-C or Ctrl-Break stops the program with "*Break*" on that row.
[[nodiscard]] Step edit_answer_line(Teletype& tty, Keyboard& keyboard, AnswerLine& line);
