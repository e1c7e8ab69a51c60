#include "resident/player.h"

#include "enhancer/enhancer.h"
#include "enhancer/record.h"
#include "keys/char_scan.h"
#include "keys/key_codes.h"

namespace {

// The scan code of a text byte whose key is not the character's row in
// the US layout table, or 0.
[[nodiscard]] uint8_t special_scan(uint8_t byte) {
    switch (byte) {
    case char_of(key_return):
        return scan_of(key_return);
    case char_of(key_ctrl_return):
        return scan_of(key_ctrl_return);
    case char_of(key_tab):
        return scan_of(key_tab);
    case char_of(key_backspace):
        return scan_of(key_backspace);
    case char_of(key_ctrl_backspace):
        return scan_of(key_ctrl_backspace);
    case char_of(key_esc):
        return scan_of(key_esc);
    default:
        return 0;
    }
}

constexpr uint8_t grey_key_character = 0xE0;

[[nodiscard]] KeyStep ask(uint8_t bios_function) {
    return step_ask | static_cast<KeyStep>(bios_function << 8);
}

} // namespace

uint16_t text_byte_key(uint8_t byte) {
    uint8_t scan = special_scan(byte);
    if (scan == 0 && byte < 0x80) {
        // A control character is typed with Ctrl and the key of the
        // character 40h above it: 01h is Ctrl-A, 1Ch Ctrl-\.
        scan = char_scan(static_cast<uint8_t>(byte < 0x20 ? byte + 0x40 : byte));
    }
    return static_cast<uint16_t>(scan << 8 | byte);
}

KeyStep MacroPlayer::serve(uint16_t request, uint16_t ax, bool none) {
    const auto function = static_cast<uint8_t>(request);
    const auto asked = static_cast<uint8_t>(request >> 8);
    // 01h and 11h peek; 00h and 10h read.
    const bool peek = (function & key_fn_peek) != 0;
    if (asked != nothing_asked) {
        // A key that comes up while a macro plays (a reader nested in an
        // interrupt started it meanwhile) is handed out as it is.
        const uint8_t* text = none || playing() ? nullptr : trigger_text(ax);
        if (text == nullptr) {
            return ax | (none ? step_none : 0);
        }
        if (peek && asked == function) {
            // A trigger that a peek finds is taken out of the BIOS buffer at
            // once, so that the peek reports the macro's first key.
            return ask(static_cast<uint8_t>(function & key_fn_read_extended));
        }
        text_ = text;
        at_ = 0;
    }
    if (!playing()) {
        // Nothing to hand out (an empty macro swallows its trigger): ask the
        // BIOS as the caller asked.
        return ask(function);
    }
    return next_key(!peek);
}

void MacroPlayer::table_changed(uint8_t function, uint16_t cx, uint16_t answer) {
    if (!playing() || function == enh_fn_reset) {
        text_ = nullptr;
    } else if ((function == enh_fn_define || function == enh_fn_84) && answer == 0) {
        // The text may have moved; it is found again by its trigger.
        text_ = cx == trigger_ ? nullptr : table_.macro_text(trigger_);
    }
}

const uint8_t* MacroPlayer::trigger_text(uint16_t key) {
    if (!table_.expanding()) {
        return nullptr;
    }
    if ((key & 0xFF) == grey_key_character && (key >> 8) != 0) {
        key = static_cast<uint16_t>(key & 0xFF00);
    }
    trigger_ = key;
    return table_.macro_text(key);
}

uint16_t MacroPlayer::next_key(bool take) {
    // The table holds well-formed texts only: every FFh has its scan code,
    // and the terminator comes within 256 bytes.
    const uint8_t byte = text_[at_];
    const bool pair = byte == text_pair_mark;
    const uint16_t key = pair ? static_cast<uint16_t>(text_[at_ + 1] << 8) : text_byte_key(byte);
    if (take) {
        at_ = static_cast<uint8_t>(at_ + (pair ? 2 : 1));
    }
    return key;
}
