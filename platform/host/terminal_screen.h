#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/host/key_decoder.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

// The PC text screen and keyboard on a terminal, through ncurses. This is
// the one place that talks to the terminal. The screen is 80 (or 40) columns
// by 25 rows of PC character-set bytes, shown as their Unicode equivalents; keys
// arrive raw (Ctrl-C is a key, not a signal) and are turned into BIOS key
// codes by the kit's one key decoder. Alt with a character key arrives as
// Esc and the character at once, and is told from Esc alone by that.
//
// A terminal with fewer than 25 rows shows as many rows of the PC screen as
// it has, moved down just far enough that the cursor's row is among them. A
// terminal narrower than 80 columns at start gets the 40-column screen.
//
// The program runs on the terminal's alternate screen where it has one.
// When the terminal is given back, the last screen is written once more on
// the normal screen, so that what the program showed last (a stop message,
// say) stays in view above the shell prompt.
class Terminal final : public Screen, public Keyboard {
public:
    static constexpr uint8_t width = 80;
    static constexpr uint8_t narrow_width = 40;

    // on_wait is called each time the program asks for a key, once the
    // screen is up to date, and again whenever a signal breaks the wait;
    // closed is called when the terminal has gone away.
    Terminal(std::function<void()> on_wait, std::function<void()> closed);
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Why the terminal could not be opened.
    enum class Refusal {
        none,
        not_a_terminal, // standard input is not a terminal
        no_type,        // TERM is not set
        unknown_type,   // terminfo has no description for TERM
        cannot_address, // the terminal cannot place the cursor (TERM=dumb)
    };

    // Did the terminal open? False when standard input and output are not a
    // terminal ncurses knows; refusal() then says why.
    [[nodiscard]] bool opened() const { return opened_; }
    [[nodiscard]] Refusal refusal() const { return refusal_; }
    // Gives the terminal back as it was and shows the last screen on the
    // normal screen. Does nothing the second time.
    void restore();

    void set_text_mode() override;
    [[nodiscard]] uint8_t columns() override;
    void clear() override;
    void put_at(uint8_t row, uint8_t col, uint8_t ch) override;
    void set_cursor(uint8_t row, uint8_t col) override;
    void scroll_up() override;
    void beep() override;

    [[nodiscard]] bool key_ready() override;
    [[nodiscard]] uint16_t read_key() override;

private:
    void draw_cell(uint8_t row, uint8_t col);
    void draw_all();
    [[nodiscard]] uint8_t view_top() const;
    void show();
    [[nodiscard]] std::optional<uint16_t> take_key();
    void read_waiting_bytes();
    [[nodiscard]] bool more_input_within(int milliseconds);
    void wait_for_input();
    void reprint_last_screen();
    [[nodiscard]] static Refusal open_terminal();

    std::array<std::array<uint8_t, width>, rows> cells_{};
    uint8_t cursor_row_ = 0;
    uint8_t cursor_col_ = 0;
    // The PC screen row on the terminal's top row.
    uint8_t top_ = 0;
    uint8_t columns_ = width;
    std::optional<uint16_t> pending_key_;
    // Bytes from the terminal not yet decoded into a key.
    std::string input_;
    KeyDecoder decoder_;
    bool opened_ = false;
    Refusal refusal_ = Refusal::none;
    bool uses_alternate_screen_ = false;
    short colour_pair_ = 0;
    std::function<void()> on_wait_;
    std::function<void()> closed_;
};
