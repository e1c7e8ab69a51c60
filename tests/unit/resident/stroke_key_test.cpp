// The PC key code of a key the desktop reports, as vrx records it.
#include "keys/stroke_key.h"

#include <gtest/gtest.h>

namespace {

using Kind = StrokeKey::Kind;

struct Case {
    uint32_t keysym;
    uint8_t modifiers;
    Kind kind;
    uint16_t key;
};

constexpr uint8_t shift = stroke_shift;
constexpr uint8_t ctrl = stroke_ctrl;
constexpr uint8_t alt = stroke_alt;

// clang-format off
const Case cases[] = {
    {'a',        0,             Kind::key, 0x1E61},  // a character
    {'A',        shift,         Kind::key, 0x1E41},  // Shift made it
    {'a',        alt,           Kind::key, 0x1E00},  // Alt A
    {'A',        alt | shift,   Kind::key, 0x1E00},
    {'=',        alt,           Kind::key, 0x8300},  // the record key
    {'a',        ctrl,          Kind::key, 0x1E01},  // Ctrl A
    {0xFFC3,     0,             Kind::key, 0x4000},  // F6
    {0xFFC3,     shift,         Kind::key, 0x5900},  // Shift F6
    {0xFF52,     0,             Kind::key, 0x4800},  // Up
    {0xFF51,     ctrl,          Kind::key, 0x7300},  // Ctrl Left
    {0xFF0D,     0,             Kind::key, 0x1C0D},  // Return
    {0xFF0D,     ctrl,          Kind::key, 0x1C0A},
    {0xFF8D,     0,             Kind::key, 0x1C0D},  // the keypad's Enter
    {0xFF09,     0,             Kind::key, 0x0F09},  // Tab
    {0xFE20,     shift,         Kind::key, 0x0F00},  // Shift Tab
    {0xFF1B,     0,             Kind::key, 0x011B},  // Esc
    {0xFF08,     0,             Kind::key, 0x0E08},  // Backspace
    {0xFFB1,     0,             Kind::key, 0x0231},  // the keypad's 1
    {0xE9,       0,             Kind::key, 0x0082},  // é, PC byte 82h
    {0x01004E2D, 0,             Kind::character_without_byte, 0},
    {0xFFE1,     0,             Kind::modifier, 0},  // Shift_L
    {0xFE03,     0,             Kind::modifier, 0},  // AltGr
    {0xFFCA,     0,             Kind::no_pc_key, 0}, // F13
};
// clang-format on

TEST(StrokeKey, Table) {
    for (const Case& c : cases) {
        const StrokeKey got = stroke_key(c.keysym, c.modifiers);
        EXPECT_EQ(static_cast<int>(got.kind), static_cast<int>(c.kind))
            << std::hex << c.keysym << " " << int(c.modifiers);
        EXPECT_EQ(got.key, c.key) << std::hex << c.keysym << " " << int(c.modifiers);
    }
}

// Every key a macro can name and vrx types comes back as the same key.
TEST(StrokeKey, TheWayBackFromKeyStroke) {
    for (uint16_t scan = 1; scan <= 0xFF; ++scan) {
        const uint16_t key = static_cast<uint16_t>(scan << 8);
        const KeyStroke stroke = key_stroke(key);
        if (stroke.keysym != 0) {
            EXPECT_EQ(stroke_key(stroke.keysym, stroke.modifiers).key, key) << std::hex << key;
        }
    }
}

} // namespace
