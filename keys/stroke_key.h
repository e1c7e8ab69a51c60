#pragma once
#include <cstdint>

#include "keys/key_strokes.h"

// The other way round from key_stroke(): the PC key code of a key the
// desktop reports (its keysym and the modifiers held), for a player that
// records what the user types. Shift is part of a character's keysym and
// counts only for the keys without a character.
struct StrokeKey {
    enum class Kind : uint8_t {
        key,                    // `key` holds the PC key code
        modifier,               // Shift, Ctrl, Alt, a lock: no key of its own
        character_without_byte, // a character that code page 437 lacks
        no_pc_key,              // a key the PC keyboard does not have
    };
    Kind kind;
    uint16_t key;
};

[[nodiscard]] StrokeKey stroke_key(uint32_t keysym, uint8_t modifiers);
