#include <gtest/gtest.h>

#include "keys/key_codes.h"
#include "keys/key_strokes.h"
#include "resident/desktop/trigger_set.h"

namespace {

constexpr uint8_t none = 0;

struct StrokeCase {
    uint16_t key;
    uint32_t keysym;
    uint8_t modifiers;
};

TEST(KeyStroke, EachFamilyOfPcKeyCodesGivesItsKeyAndModifiers) {
    const StrokeCase cases[] = {
        {0x3B00, 0xFFBE, none},         // F1
        {0x5400, 0xFFBE, stroke_shift}, // Shift+F1
        {0x6700, 0xFFC7, stroke_ctrl},  // Ctrl+F10
        {0x8C00, 0xFFC9, stroke_alt},   // Alt+F12
        {key_up, 0xFF52, none},
        {key_ctrl_left, 0xFF51, stroke_ctrl},
        {0x9D00, 0xFF53, stroke_alt}, // Alt+Right
        {0x48E0, 0xFF52, none},       // grey Up of the enhanced keyboard
        {0x1E00, 'a', stroke_alt},    // Alt+A
        {0x1000, 'q', stroke_alt},    // Alt+Q
        {0x7800, '1', stroke_alt},    // Alt+1
        {0x8300, '=', stroke_alt},    // Alt+=
        {key_shift_tab, 0xFF09, stroke_shift},
        {0x1C0D, 0xFF0D, none},                 // Return
        {key_ctrl_return, 0xFF0D, stroke_ctrl}, // Ctrl+Return types 0Ah
        {0x1E01, 'a', stroke_ctrl},             // Ctrl+A
        {0x1E61, 'a', none},
        {0x1E41, 'A', none}, // the layout says which level types A
        {key_ctrl_prtsc, 0xFF61, stroke_ctrl},
        {0x0100, 0xFF1B, stroke_alt}, // Alt+Esc
        {0x0084, 0xE4, none},         // ä by its PC character
        {key_ctrl_break, 0, none},    // no desktop key
        {0x3900, 0, none},            // scan 39h alone: no key
        {0x4C35, 0xFFB5, none},       // the keypad's 5: KP_5, not the main 5
        {0x0635, '5', none},          // the main 5
        {0x5230, 0xFFB0, none},       // KP0
        {0x532E, 0xFFAE, none},       // KP.
        {0x4E2B, 0xFFAB, none},       // KP+
        {0x4A2D, 0xFFAD, none},       // KP-
        {0x372A, 0xFFAA, none},       // the keypad's *
        {0x4C00, 0xFF9D, none},       // keypad 5 with Num Lock off
    };
    for (const StrokeCase& c : cases) {
        const KeyStroke stroke = key_stroke(c.key);
        EXPECT_EQ(stroke.keysym, c.keysym) << std::hex << c.key;
        EXPECT_EQ(stroke.modifiers, c.modifiers) << std::hex << c.key;
    }
}

TEST(KeyStroke, TextBytesAreCharactersControlKeysOrCtrlAndALetter) {
    const StrokeCase cases[] = {
        {'a', 'a', none},          {'@', '@', none},         {0x0D, 0xFF0D, none},
        {0x09, 0xFF09, none},      {0x08, 0xFF08, none},     {0x1B, 0xFF1B, none},
        {0x0A, 'j', stroke_ctrl},  {0x01, 'a', stroke_ctrl}, {0x1A, 'z', stroke_ctrl},
        {0x1C, '\\', stroke_ctrl}, {0x1F, '_', stroke_ctrl}, {0x7F, 0xFF08, stroke_ctrl},
        {0x81, 0xFC, none},       // ü
        {0xE1, 0xDF, none},       // ß
        {0xB0, 0x01002591, none}, // ░ has no Latin-1 keysym
        {0xFB, 0x0100221A, none}, // √
    };
    for (const StrokeCase& c : cases) {
        const KeyStroke stroke = text_byte_stroke(static_cast<uint8_t>(c.key));
        EXPECT_EQ(stroke.keysym, c.keysym) << std::hex << c.key;
        EXPECT_EQ(stroke.modifiers, c.modifiers) << std::hex << c.key;
    }
}

TEST(MacroStrokes, PairsAreExtendedKeysAndThePairWithZeroIsNotTheEnd) {
    // "a", Up, FFh 00h (no desktop key), Ctrl+Left, "b", Return.
    const uint8_t text[256] = {'a', 0xFF, 0x48, 0xFF, 0x00, 0xFF, 0x73, 'b', 0x0D, 0};
    KeyStroke strokes[255];
    ASSERT_EQ(macro_strokes(text, strokes), 5);
    const KeyStroke want[] = {{'a', 0}, {0xFF52, 0}, {0xFF51, stroke_ctrl}, {'b', 0}, {0xFF0D, 0}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(strokes[i].keysym, want[i].keysym) << i;
        EXPECT_EQ(strokes[i].modifiers, want[i].modifiers) << i;
    }
}

TEST(MacroStrokes, NothingPastTheBufferIsReadAndAnEmptyTextTypesNothing) {
    uint8_t text[257] = {};
    KeyStroke strokes[255];
    EXPECT_EQ(macro_strokes(text, strokes), 0);
    for (int i = 0; i < 255; ++i) {
        text[i] = 'x';
    }
    text[255] = 0xFF; // a pair cut off by the buffer's end
    text[256] = 0x48; // past the buffer: never read
    EXPECT_EQ(macro_strokes(text, strokes), 255);
    EXPECT_EQ(strokes[254].keysym, 'x');
}

struct ChangeCase {
    const char* name;
    TriggerState before, after;
    std::vector<uint16_t> release, take;
};

TEST(GrabChange, OnlyTheKeysThatChangedAreReleasedOrTaken) {
    const ChangeCase cases[] = {
        {"load into empty", {{}, true}, {{0x3B00, 0x1E00}, true}, {}, {0x1E00, 0x3B00}},
        {"one added, one removed",
         {{0x3B00, 0x3C00}, true},
         {{0x3C00, 0x3D00}, true},
         {0x3B00},
         {0x3D00}},
        {"same set reordered", {{0x3B00, 0x3C00}, true}, {{0x3C00, 0x3B00}, true}, {}, {}},
        {"off", {{0x3B00}, true}, {{0x3B00}, false}, {0x3B00}, {}},
        {"on", {{0x3B00}, false}, {{0x3B00, 0x3C00}, true}, {}, {0x3B00, 0x3C00}},
        {"change while off", {{0x3B00}, false}, {{0x3C00}, false}, {}, {}},
        {"reset", {{0x3B00, 0x3C00}, true}, {{}, true}, {0x3B00, 0x3C00}, {}},
        // The record key is grabbed beside the triggers, also while off.
        {"record key from none", {{0x3B00}, false, 0}, {{0x3B00}, false}, {}, {0x8300}},
        {"another record key", {{0x3B00}, true}, {{0x3B00}, true, 0x4300}, {0x8300}, {0x4300}},
        {"recording off", {{0x3B00}, true}, {{0x3B00}, true, 0}, {0x8300}, {}},
        {"a trigger that is the record key", {{0x8300}, true, 0}, {{0x8300}, false}, {}, {}},
    };
    for (const ChangeCase& c : cases) {
        const GrabChange change = grab_change(c.before, c.after);
        EXPECT_EQ(change.release, c.release) << c.name;
        EXPECT_EQ(change.take, c.take) << c.name;
    }
}

} // namespace
