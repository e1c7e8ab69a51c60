#pragma once
#include <cstdint>

#include "platform/console.h"

// Writes the display form of `key`: "<", its display name, ">". The names
// are spelled as the macro file language spells the same keys.
void print_key_name(ConsoleOut& out, uint16_t key);

// Can a keyboard type `key`? Every key with a character can be (Alt and the
// keypad type any character); a key without one only when it is a named key.
[[nodiscard]] bool key_can_be_typed(uint16_t key);
