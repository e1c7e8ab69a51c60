#pragma once
#include <array>
#include <cstdint>
#include <string_view>

#include "labelmaker/single.h"
#include "labelmaker/step.h"
#include "labelmaker/teletype.h"
#include "platform/keyboard.h"

// One text answer, as the text rules left it.
struct AnswerText {
    std::array<char, 255> bytes{};
    uint8_t length = 0;

    [[nodiscard]] std::string_view text() const { return {bytes.data(), length}; }
};

// Writes the answer prompt "? ", reads answer lines until one holds exactly
// one text item, and leaves the cursor at the start of the line below.
[[nodiscard]] Step read_answer(Teletype& tty, Keyboard& keyboard, AnswerText& answer);

// The same with the number rules; a number too large is refused with
// "Overflow" and asked again.
[[nodiscard]] Step read_number(Teletype& tty, Keyboard& keyboard, Single& number);
