#pragma once
#include <cstdint>

// The record key every player starts with: Alt with "=".
inline constexpr uint16_t default_record_key = 0x8300;
// The record key that switches recording off: no key is 0000h here.
inline constexpr uint16_t no_record_key = 0x0000;
