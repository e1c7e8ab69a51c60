#include "resident/player.h"

#include "loader/record.h"
#include "macrofile/key_parser.h"

namespace {

// The keys whose code is not the character's row in the US layout table.
struct SpecialKey {
    uint8_t byte;
    uint16_t key;
};

constexpr SpecialKey special_keys[] = {
    {0x0D, 0x1C0D}, // Return
    {0x09, 0x0F09}, // Tab
    {0x08, 0x0E08}, // Backspace
    {0x1B, 0x011B}, // Esc
    {0x0A, 0x1C0A}, // Ctrl-Return
    {0x7F, 0x0E7F}, // Ctrl-Backspace
};

// Function 10h reports the grey cursor and editing keys with character
// code E0h, where function 00h and the table have 00h (Up: 48E0h, 4800h).
constexpr uint8_t grey_key_character = 0xE0;

[[nodiscard]] bool is_peek(uint8_t function) {
    return function == key_fn_peek || function == key_fn_peek_extended;
}

[[nodiscard]] KeyStep answer(uint16_t ax, bool none) {
    return {false, 0, ax, none};
}

[[nodiscard]] KeyStep ask(uint8_t bios_function) {
    return {true, bios_function, static_cast<uint16_t>(bios_function << 8), false};
}

} // namespace

uint16_t text_byte_key(uint8_t byte) {
    for (const SpecialKey& special : special_keys) {
        if (special.byte == byte) {
            return special.key;
        }
    }
    if (byte >= 0x80) {
        return byte;
    }
    // A control character is typed with Ctrl and the key of the character
    // 40h above it: 01h is Ctrl-A, 1Ch Ctrl-\.
    const auto base = static_cast<uint8_t>(byte < 0x20 ? byte + 0x40 : byte);
    return static_cast<uint16_t>(char_scan(base) << 8 | byte);
}

KeyStep MacroPlayer::serve(const ResidentTable& table, uint8_t function, uint8_t asked, uint16_t ax,
                           bool none) {
    const bool peek = is_peek(function);
    if (asked != nothing_asked) {
        if (peek && asked == function) {
            // A trigger that a peek finds is taken out of the BIOS buffer at
            // once, so that the peek reports the macro's first key.
            if (none || trigger_text(table, ax) == nullptr) {
                return answer(ax, none);
            }
            return ask(static_cast<uint8_t>(function & key_fn_read_extended));
        }
        const uint8_t* text = trigger_text(table, ax);
        if (playing() || (text == nullptr && peek)) {
            held_ = ax;
            holding_ = true;
        } else if (text != nullptr) {
            start(text);
        } else {
            return answer(ax, false);
        }
    }
    if (!playing()) {
        // Nothing to hand out (an empty macro swallows its trigger): ask the
        // BIOS as the caller asked.
        return ask(function);
    }
    const uint16_t key = next_key();
    if (!peek) {
        advance();
    }
    return answer(key, false);
}

const uint8_t* MacroPlayer::trigger_text(const ResidentTable& table, uint16_t key) {
    if (!table.expanding()) {
        return nullptr;
    }
    const uint8_t* text = table.macro_text(key);
    if (text == nullptr && (key & 0xFF) == grey_key_character && (key >> 8) != 0) {
        text = table.macro_text(static_cast<uint16_t>(key & 0xFF00));
    }
    return text;
}

void MacroPlayer::start(const uint8_t* text) {
    // Walked element by element: the scan code of a pair may be 00h.
    constexpr uint16_t last = sizeof text_ - 1;
    uint16_t length = 0;
    while (length < last && text[length] != text_terminator) {
        const uint16_t size = text[length] == text_pair_mark ? 2 : 1;
        if (length + size > last) {
            break;
        }
        for (uint16_t i = 0; i < size; ++i, ++length) {
            text_[length] = text[length];
        }
    }
    text_[length] = text_terminator;
    at_ = 0;
}

uint16_t MacroPlayer::next_key() const {
    const uint8_t byte = text_[at_];
    if (byte == text_terminator) {
        return held_;
    }
    if (byte == text_pair_mark) {
        return static_cast<uint16_t>(text_[at_ + 1] << 8);
    }
    return text_byte_key(byte);
}

void MacroPlayer::advance() {
    const uint8_t byte = text_[at_];
    if (byte == text_terminator) {
        holding_ = false;
    } else {
        at_ = static_cast<uint16_t>(at_ + (byte == text_pair_mark ? 2 : 1));
    }
}
