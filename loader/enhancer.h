#pragma once
#include <cstdint>

#include "platform/resident_port.h"

// The installation signature the resident answers to function 87h. It must
// differ from 87FFh, which a BIOS without the resident hands back, and 0.
inline constexpr uint16_t enh_signature = 0x5652;
