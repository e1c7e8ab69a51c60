#pragma once
#include <cstdint>

#include "platform/console.h"

// Writes the display form of `key`: "<", its display name, ">". The names
// are spelled as the macro file language spells the same keys.
void print_key_name(ConsoleOut& out, uint16_t key);
