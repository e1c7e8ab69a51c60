#include "keys/key_strokes.h"

#include "keys/char_scan.h"
#include "keys/cp437.h"
#include "keys/key_codes.h"

namespace {

// Keys without a character and the scan codes they give alone and with
// Shift, Ctrl or Alt (0: the PC keyboard has no such key).
struct NamedKey {
    uint32_t keysym;
    uint8_t plain, shift, ctrl, alt;
};

// clang-format off
constexpr NamedKey named_keys[] = {
    {0xFFBE, 0x3B, 0x54, 0x5E, 0x68}, {0xFFBF, 0x3C, 0x55, 0x5F, 0x69}, // F1 F2
    {0xFFC0, 0x3D, 0x56, 0x60, 0x6A}, {0xFFC1, 0x3E, 0x57, 0x61, 0x6B}, // F3 F4
    {0xFFC2, 0x3F, 0x58, 0x62, 0x6C}, {0xFFC3, 0x40, 0x59, 0x63, 0x6D}, // F5 F6
    {0xFFC4, 0x41, 0x5A, 0x64, 0x6E}, {0xFFC5, 0x42, 0x5B, 0x65, 0x6F}, // F7 F8
    {0xFFC6, 0x43, 0x5C, 0x66, 0x70}, {0xFFC7, 0x44, 0x5D, 0x67, 0x71}, // F9 F10
    {0xFFC8, 0x85, 0x87, 0x89, 0x8B}, {0xFFC9, 0x86, 0x88, 0x8A, 0x8C}, // F11 F12
    {0xFF52, 0x48, 0x00, 0x8D, 0x98}, {0xFF54, 0x50, 0x00, 0x91, 0xA0}, // Up Down
    {0xFF53, 0x4D, 0x00, 0x74, 0x9D}, {0xFF51, 0x4B, 0x00, 0x73, 0x9B}, // Right Left
    {0xFF50, 0x47, 0x00, 0x77, 0x97}, {0xFF57, 0x4F, 0x00, 0x75, 0x9F}, // Home End
    {0xFF55, 0x49, 0x00, 0x84, 0x99}, {0xFF56, 0x51, 0x00, 0x76, 0xA1}, // PgUp PgDn
    {0xFF63, 0x52, 0x00, 0x92, 0xA2}, {0xFFFF, 0x53, 0x00, 0x93, 0xA3}, // Ins Del
    {0xFF9D, 0x4C, 0x00, 0x8F, 0x00},                                   // keypad 5
    {0xFF09, 0x00, 0x0F, 0x94, 0xA5},                                   // Tab
    {0xFF1B, 0x00, 0x00, 0x00, 0x01},                                   // Esc
    {0xFF08, 0x00, 0x00, 0x00, 0x0E},                                   // Backspace
    {0xFF0D, 0x00, 0x00, 0x00, 0x1C},                                   // Return
    {0xFF61, 0x00, 0x00, 0x72, 0x00},                                   // PrtSc
};
// clang-format on

static_assert(named_keys[0].plain == scan_f1 && named_keys[0].shift == scan_shift_f1 &&
                  named_keys[0].ctrl == scan_ctrl_f1 && named_keys[0].alt == scan_alt_f1,
              "F1 in every family");
static_assert(named_keys[12].plain == scan_of(key_up) &&
                  named_keys[15].ctrl == scan_of(key_ctrl_left),
              "the cursor keys");

// The keypad's keys that type a character (with Num Lock on for the
// digits and the point): the PC code's scan code tells them from the main
// keys that type the same character.
struct KeypadKey {
    uint8_t scan;
    uint8_t character;
    uint32_t keysym;
};

// clang-format off
constexpr KeypadKey keypad_keys[] = {
    {0x47, '7', 0xFFB7}, {0x48, '8', 0xFFB8}, {0x49, '9', 0xFFB9}, {0x4A, '-', 0xFFAD},
    {0x4B, '4', 0xFFB4}, {0x4C, '5', 0xFFB5}, {0x4D, '6', 0xFFB6}, {0x4E, '+', 0xFFAB},
    {0x4F, '1', 0xFFB1}, {0x50, '2', 0xFFB2}, {0x51, '3', 0xFFB3},
    {0x52, '0', 0xFFB0}, {0x53, '.', 0xFFAE}, {0x37, '*', 0xFFAA},
};
// clang-format on

// The characters of the keys that Alt combines with; Alt gives their scan
// code with character 00h.
constexpr char alt_characters[] = "abcdefghijklmnopqrstuvwxyz;'`\\,./[]";
// Alt-1 to Alt-0, Alt-minus and Alt-equals have scan codes of their own.
constexpr char alt_row_characters[] = "1234567890-=";

[[nodiscard]] KeyStroke no_stroke() {
    return {0, 0};
}

[[nodiscard]] KeyStroke scan_stroke(uint8_t scan) {
    for (const NamedKey& key : named_keys) {
        const uint8_t families[] = {key.plain, key.shift, key.ctrl, key.alt};
        const uint8_t modifiers[] = {0, stroke_shift, stroke_ctrl, stroke_alt};
        for (uint8_t i = 0; i < 4; ++i) {
            if (families[i] == scan && scan != 0) {
                return {key.keysym, modifiers[i]};
            }
        }
    }
    for (const char* c = alt_characters; *c != '\0'; ++c) {
        if (char_scan(static_cast<uint8_t>(*c)) == scan) {
            return {static_cast<uint8_t>(*c), stroke_alt};
        }
    }
    for (uint8_t i = 0; alt_row_characters[i] != '\0'; ++i) {
        if (scan_alt_1 + i == scan) {
            return {static_cast<uint8_t>(alt_row_characters[i]), stroke_alt};
        }
    }
    if (scan == scan_of(key_ctrl_at)) {
        return {'2', stroke_ctrl};
    }
    return no_stroke();
}

} // namespace

KeyStroke text_byte_stroke(uint8_t byte) {
    switch (byte) {
    case 0x0D:
        return {keysym_return, 0};
    case 0x09:
        return {keysym_tab, 0};
    case 0x08:
        return {keysym_backspace, 0};
    case 0x1B:
        return {keysym_escape, 0};
    case 0x7F:
        return {keysym_backspace, stroke_ctrl};
    case 0x00:
        return no_stroke();
    default:
        break;
    }
    if (byte < 0x20) {
        // 01h-1Ah are Ctrl and a letter, 1Ch-1Fh Ctrl and \ ] ^ _.
        const uint8_t letter = byte <= 0x1A ? byte + 0x60 : byte + 0x40;
        return {letter, stroke_ctrl};
    }
    return {unicode_keysym(cp437_to_unicode(byte)), 0};
}

KeyStroke key_stroke(uint16_t key) {
    const uint8_t character = char_of(key);
    const uint8_t scan = scan_of(key);
    // E0h with a scan code is a grey key of the enhanced keyboard.
    if (character == 0 || (character == 0xE0 && scan != 0)) {
        return scan_stroke(scan);
    }
    for (const KeypadKey& keypad : keypad_keys) {
        if (keypad.scan == scan && keypad.character == character) {
            return {keypad.keysym, 0};
        }
    }
    if (key == key_ctrl_return) {
        return {keysym_return, stroke_ctrl};
    }
    return text_byte_stroke(character);
}

uint16_t macro_strokes(const uint8_t* text, KeyStroke* out) {
    constexpr uint16_t text_size = 256;
    uint16_t count = 0;
    for (uint16_t at = 0; at < text_size && text[at] != 0; ++at) {
        KeyStroke stroke = no_stroke();
        if (text[at] == 0xFF) {
            if (at + 1 >= text_size) {
                break;
            }
            ++at;
            stroke = key_stroke(key_code(text[at]));
        } else {
            stroke = text_byte_stroke(text[at]);
        }
        if (stroke.keysym != 0 && count < 255) {
            out[count++] = stroke;
        }
    }
    return count;
}
