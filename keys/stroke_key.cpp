#include "keys/stroke_key.h"

#include "keys/char_scan.h"
#include "keys/cp437.h"
#include "keys/key_codes.h"

namespace {

// Keysyms of the modifier and lock keys (Shift_L to Hyper_R, Caps Lock,
// Num Lock, Mode_switch, ISO_Level3_Shift and its kin).
[[nodiscard]] bool is_modifier(uint32_t keysym) {
    return (keysym >= 0xFFE1 && keysym <= 0xFFEE) || keysym == 0xFF7F || keysym == 0xFF7E ||
           (keysym >= 0xFE01 && keysym <= 0xFE0F);
}

// The scan code of the key that types the text byte `byte`.
[[nodiscard]] uint8_t byte_scan(uint8_t byte) {
    switch (byte) {
    case 0x0D:
    case 0x0A:
        return scan_of(key_return);
    case 0x09:
        return scan_of(key_tab);
    case 0x08:
    case 0x7F:
        return scan_of(key_backspace);
    case 0x1B:
        return scan_of(key_esc);
    default:
        break;
    }
    if (byte < 0x20) {
        return char_scan(static_cast<uint8_t>(byte <= 0x1A ? byte + 0x60 : byte + 0x40));
    }
    return char_scan(byte);
}

// The Unicode character of a character keysym; 0 for any other keysym.
[[nodiscard]] char32_t keysym_character(uint32_t keysym) {
    if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) {
        return keysym;
    }
    if ((keysym & 0xFF000000U) == 0x01000000U) {
        return keysym & 0x00FFFFFFU;
    }
    return 0;
}

[[nodiscard]] bool same(KeyStroke a, KeyStroke b) {
    return a.keysym == b.keysym && a.modifiers == b.modifiers;
}

// The keypad's keys as the keys they stand for on the PC, Shift with Tab
// as Shift+Tab.
struct Alias {
    uint32_t keysym;
    uint32_t as;
};
constexpr Alias aliases[] = {
    {0xFE20, keysym_tab}, {0xFF8D, keysym_return}, {0xFFAA, '*'}, {0xFFAB, '+'},
    {0xFFAD, '-'},        {0xFFAE, '.'},           {0xFFAF, '/'},
};

[[nodiscard]] uint32_t unaliased(uint32_t keysym) {
    if (keysym >= 0xFFB0 && keysym <= 0xFFB9) {
        return '0' + (keysym - 0xFFB0);
    }
    for (const Alias& alias : aliases) {
        if (alias.keysym == keysym) {
            return alias.as;
        }
    }
    return keysym;
}

} // namespace

StrokeKey stroke_key(uint32_t keysym, uint8_t modifiers) {
    keysym = unaliased(keysym);
    if (is_modifier(keysym)) {
        return {StrokeKey::Kind::modifier, 0};
    }
    const char32_t character = keysym_character(keysym);
    KeyStroke wanted{keysym, modifiers};
    if (character != 0) {
        // Shift made the character; with Ctrl or Alt the key is its letter.
        wanted.modifiers = static_cast<uint8_t>(modifiers & ~stroke_shift);
        if (wanted.modifiers != 0 && character >= 'A' && character <= 'Z') {
            wanted.keysym = character + ('a' - 'A');
        }
    }
    // The keys without a character, and Alt with a character.
    for (uint16_t scan = 1; scan <= 0xFF; ++scan) {
        const uint16_t key = key_code(static_cast<uint8_t>(scan));
        if (same(key_stroke(key), wanted)) {
            return {StrokeKey::Kind::key, key};
        }
    }
    if (same(wanted, {keysym_return, stroke_ctrl})) {
        return {StrokeKey::Kind::key, key_ctrl_return};
    }
    // A character, or a key that types a control character.
    for (uint16_t byte = 1; byte < 0xFF; ++byte) {
        const auto b = static_cast<uint8_t>(byte);
        if (same(text_byte_stroke(b), wanted)) {
            return {StrokeKey::Kind::key, key_code(byte_scan(b), b)};
        }
    }
    if (character != 0 && wanted.modifiers == 0 && !unicode_to_cp437(character)) {
        return {StrokeKey::Kind::character_without_byte, 0};
    }
    return {StrokeKey::Kind::no_pc_key, 0};
}
