#pragma once
#include <cstdint>

#include "platform/dos/dos.h"
#include "platform/keyboard.h"
#include "platform/printer.h"
#include "platform/screen.h"

// The text screen through the BIOS video service, interrupt 10h, page 0.
class BiosScreen final : public Screen {
public:
    void set_text_mode() override;
    [[nodiscard]] uint8_t columns() override { return columns_; }
    void clear() override;
    void put_at(uint8_t row, uint8_t col, uint8_t ch) override;
    void set_cursor(uint8_t row, uint8_t col) override;
    void scroll_up() override;
    void beep() override;

private:
    uint8_t columns_ = 80;
    uint8_t cursor_row_ = 0;
    uint8_t cursor_col_ = 0;
};

// The BIOS keyboard service, interrupt 16h functions 01h and 00h.
class BiosKeyboard final : public Keyboard {
public:
    [[nodiscard]] bool key_ready() override;
    [[nodiscard]] uint16_t read_key() override;
};

// The BIOS printer service, interrupt 17h, for the ports the BIOS data area
// lists at 0040:0008 (LPT1), 0040:000A (LPT2) and 0040:000C (LPT3).
class BiosPrinters final : public PrinterPorts {
public:
    void initialise_listed_ports() override;
    [[nodiscard]] bool lpt1_listed() override { return lpt1_listed_; }
    [[nodiscard]] uint8_t send_lpt1(uint8_t byte) override;

private:
    bool lpt1_listed_ = false;
};

// Keeps Ctrl-Break (interrupt 1Bh) and Ctrl-C (interrupt 23h) from reaching
// DOS while it exists, so that DOS never ends the program on its own: the
// keys then arrive through the keyboard as 0000h and 2E03h. The vectors
// are given back as they were when it goes.
class BreakGuard {
public:
    BreakGuard();
    ~BreakGuard();
    BreakGuard(const BreakGuard&) = delete;
    BreakGuard& operator=(const BreakGuard&) = delete;

private:
    dos::FarPointer old_break_;
    dos::FarPointer old_ctrl_c_;
};
