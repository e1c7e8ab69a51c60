#pragma once
#include <cstdint>

#include "resident/table.h"

// The macro player of the stand-in resident: it serves the keyboard
// functions 00h, 01h, 10h and 11h of interrupt 16h. A key that comes up
// from the BIOS while expansion is on and that is a trigger in the table is
// not handed on; its macro text is handed out instead, key by key.
//
// The player never waits itself: the resident's handler asks it what to do
// next, and it answers with a key for the caller or with a BIOS function
// to call first (a BIOS read may wait for the user, so the handler makes
// that call on the caller's stack, as the BIOS would be called without the
// resident).
//
// A macro plays from the table itself: the resident has no room for a
// copy (the whole resident part, player included, is kept within 2.5 KiB).
// The resident tells the player of every table call (`table_changed`).
// Emptying the table (80h), or a redefinition (83h) or removal (84h) of the
// very trigger that plays, stops the macro at once; the keys typed after
// its trigger follow as usual. Every other change (another key defined or
// removed, which may move the text within the table, or 81h switching
// expansion off) lets it play on to its end: 81h applies to the triggers
// typed afterwards.

// Keyboard functions of interrupt 16h the player serves.
enum : uint8_t {
    key_fn_read = 0x00,
    key_fn_peek = 0x01,
    key_fn_read_extended = 0x10,
    key_fn_peek_extended = 0x11,
};

// What the handler does next for one keyboard call, in one word as the
// handler takes it (vr_resident.S): AX in the low half; with step_ask, the
// BIOS function to call first in AH of it, whose answer goes back to
// `MacroPlayer::serve`; else AX is the answer, and step_none gives ZF (no
// key waiting) for a peek.
using KeyStep = uint32_t;
inline constexpr KeyStep step_none = KeyStep{1} << 16;
inline constexpr KeyStep step_ask = KeyStep{1} << 17;

[[nodiscard]] constexpr uint16_t step_ax(KeyStep step) {
    return static_cast<uint16_t>(step);
}

// The key code that the same key gives on the PC keyboard, for one text
// byte (not 00h, not FFh): Return 1C0Dh, Tab 0F09h, Backspace 0E08h, Esc
// 011Bh, 0Ah as 1C0Ah, other control characters with their letter's scan
// code, 7Fh as Ctrl-Backspace 0E7Fh, printable characters from the US
// layout, 80h and above with scan code 0 (an Alt-keypad entry).
[[nodiscard]] uint16_t text_byte_key(uint8_t byte);

class MacroPlayer {
public:
    // The `asked` value of the first step of a call: nothing asked yet.
    static constexpr uint8_t nothing_asked = 0xFF;

    explicit constexpr MacroPlayer(const ResidentTable& table) : table_(table) {}

    // One step of a keyboard call. `request` holds the caller's function in
    // its low byte and in its high byte the BIOS function the previous step
    // asked for (nothing_asked at first); `ax` and `none` are that BIOS
    // function's answer (AX, and ZF for a peek).
    [[nodiscard]] KeyStep serve(uint16_t request, uint16_t ax, bool none);

    // The table has answered `answer` to function `function` with CX `cx`.
    void table_changed(uint8_t function, uint16_t cx, uint16_t answer);

    // Is a macro key waiting? (Inline: the resident part has little room.)
    [[nodiscard, gnu::always_inline]] bool playing() const {
        return text_ != nullptr && text_[at_] != 0;
    }

private:
    // The macro text of `key` when expansion is on and it is a trigger; its
    // trigger as the table holds it goes to trigger_ (function 10h reports
    // the grey cursor and editing keys with character code E0h, where the
    // table has 00h as function 00h reports them: Up 48E0h, 4800h).
    [[nodiscard]] const uint8_t* trigger_text(uint16_t key);
    // The key of the element at the play cursor, and the cursor moved on.
    [[nodiscard]] uint16_t next_key(bool take);

    const ResidentTable& table_;
    // The text that plays, in the table, and the play cursor in it.
    const uint8_t* text_ = nullptr;
    uint8_t at_ = 0;
    uint16_t trigger_ = 0;
};
