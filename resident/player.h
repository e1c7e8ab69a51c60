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
// A macro plays from its own copy, taken when its trigger is typed. A
// change of the table (80h, 83h, 84h) or of the switch (81h) while it plays
// applies to the keys typed afterwards; the macro under way is typed to its
// end, so a macro that runs the loader and then types more commands loses
// none of them.

// Keyboard functions of interrupt 16h the player serves.
enum : uint8_t {
    key_fn_read = 0x00,
    key_fn_peek = 0x01,
    key_fn_read_extended = 0x10,
    key_fn_peek_extended = 0x11,
};

// What the handler does next for one keyboard call.
struct KeyStep {
    // True: call the BIOS with function `bios_function` and hand its answer
    // to `MacroPlayer::serve`. False: answer the caller with `ax`, and for a
    // peek with ZF = `none` (no key waiting).
    bool ask_bios;
    uint8_t bios_function;
    uint16_t ax;
    bool none;
};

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

    // One step of keyboard function `function`. `asked` is the BIOS function
    // the previous step asked for (nothing_asked at first), `ax` and `none`
    // its answer (AX, and ZF for a peek).
    [[nodiscard]] KeyStep serve(const ResidentTable& table, uint8_t function, uint8_t asked,
                                uint16_t ax, bool none);

    // Is a macro key (or a key held behind the macro) waiting?
    [[nodiscard]] bool playing() const { return holding_ || text_[at_] != 0; }

private:
    // The macro text of `key` when expansion is on and it is a trigger.
    [[nodiscard]] static const uint8_t* trigger_text(const ResidentTable& table, uint16_t key);
    void start(const uint8_t* text);
    [[nodiscard]] uint16_t next_key() const;
    void advance();

    uint8_t text_[256] = {};
    uint16_t at_ = 0;
    // A key that came up from the BIOS while a macro was playing (a reader
    // nested in an interrupt started it meanwhile): it follows the macro.
    uint16_t held_ = 0;
    bool holding_ = false;
};
