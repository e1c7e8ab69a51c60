#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// Tells the terminal's answers from keys. Some sequences in a program's
// output make the terminal answer on its input, where the answer arrives
// among the keys: a cursor position report ESC [ 1 ; 5 R reads as Ctrl-F3.
// Whoever can put bytes on the screen (a file shown with cat, ssh output)
// could so type the user's keys. This follows the questions the output
// asks and, on the input side, takes the answers it is owed as bytes for
// the program, never as keys. Nothing is taken as an answer that no
// question asked for, and a question not answered in time is forgotten.
//
// Questions followed (CSI is ESC [ or 9Bh, OSC ESC ] or 9Dh, DCS ESC P or
// 90h; the answer's form in brackets):
//   CSI 6 n, cursor position                 [CSI row ; column R]
//   CSI ? 6 n, the same with the page        [CSI ? row ; column (; page) R, or without ?]
//   CSI 5 n and CSI ? Ps n, status reports   [CSI 0 n, CSI ? ... n]
//   CSI c, CSI 0 c and ESC Z, attributes     [CSI ? ... c]
//   CSI > c, secondary attributes            [CSI > ... c]
//   CSI = c, tertiary attributes             [DCS ! | ... ST]
//   CSI > q, the terminal's version          [DCS > | ... ST]
//   CSI 11/13/14/15/16/18/19 t, window       [CSI ... t]
//   CSI 20/21 t, icon label and title        [OSC L/l ... ST]
//   CSI ? Pn $ p and CSI Pn $ p, modes       [CSI ? Pn ; Ps $ y, CSI Pn ; Ps $ y]
//   CSI Ps $ w and CSI Ps $ u, state reports [DCS ... ST]
//   DCS $ q and DCS + q, settings, terminfo  [DCS ... ST]
//   OSC with a field "?" (colours 4, 10-19, the clipboard 52), one answer per "?"
//                                            [OSC ... BEL or ST]
class TerminalQueries {
public:
    // How long a question waits for its answer. Counted from the moment
    // the question has been handed to the terminal, so that output the
    // terminal has yet to draw before it does not eat into it; generous
    // for a terminal at the far end of a slow link, since keys are never
    // held back meanwhile.
    static constexpr int64_t answer_wait_ms = 3000;
    // Longest answer taken whole: a longer one is cut there.
    static constexpr std::size_t longest_answer = 4096;

    // Follows `output` as the terminal got it at `now_ms`. Sequences may
    // be split across calls.
    void scan(std::span<const uint8_t> output, int64_t now_ms);

    struct Answer {
        enum class Kind : uint8_t {
            none,       // no owed answer starts here: the bytes are keys
            incomplete, // may be an owed answer not yet whole: wait for more
            answer,     // `length` bytes are an answer, for the program
        } kind = Kind::none;
        std::size_t length = 0;
    };

    // Whether `input` (what the terminal sent, not empty) starts with an
    // answer the terminal owes at `now_ms`. While `more_may_come`, a start
    // that could still grow into one is incomplete; once the terminal is
    // quiet, what is there is taken for what it is. An answer found pays
    // off its question.
    [[nodiscard]] Answer answer_at(std::span<const uint8_t> input, bool more_may_come,
                                   int64_t now_ms);

    // Some question is still waiting for its answer at `now_ms`.
    [[nodiscard]] bool waiting(int64_t now_ms) const;

private:
    // The forms of answers, each with the questions it pays off.
    enum Form : uint8_t {
        cursor,            // CSI r ; c R
        cursor_page,       // CSI ? r ; c R
        status,            // CSI Ps n
        status_private,    // CSI ? Ps n
        attributes,        // CSI ? ... c
        attributes_second, // CSI > ... c
        window,            // CSI ... t
        mode,              // CSI Pn ; Ps $ y
        mode_private,      // CSI ? Pn ; Ps $ y
        osc_string,        // OSC ... ST
        dcs_string,        // DCS ... ST
        form_count
    };

    struct Owed {
        uint16_t count = 0;
        int64_t until_ms = 0;
    };

    enum class State : uint8_t { ground, escape, csi, osc, dcs_head, dcs_body, other_string };

    void byte(uint8_t byte, int64_t now_ms);
    void escape_byte(uint8_t byte, int64_t now_ms);
    void csi_byte(uint8_t byte, int64_t now_ms);
    void osc_byte(uint8_t byte, int64_t now_ms);
    void dcs_head_byte(uint8_t byte);
    void start_sequence(State state);
    void end_osc_field();
    void csi_question(uint8_t final_byte, int64_t now_ms);
    void ask(Form form, int64_t now_ms, uint16_t times = 1);
    [[nodiscard]] bool pay(Form form, int64_t now_ms);
    [[nodiscard]] bool owed(Form form, int64_t now_ms) const;
    [[nodiscard]] Answer csi_answer(std::span<const uint8_t> input, std::size_t at,
                                    bool more_may_come, int64_t now_ms);
    [[nodiscard]] Answer string_answer(std::span<const uint8_t> input, std::size_t at, Form form,
                                       bool more_may_come, int64_t now_ms);

    std::array<Owed, form_count> owed_{};
    // The sequence being read from the output.
    State state_ = State::ground;
    uint8_t prefix_ = 0;       // a leading < = > or ?
    uint8_t intermediate_ = 0; // the last byte from 20h to 2Fh
    uint32_t first_ = 0;       // the first parameter (held past its range, not wrapped)
    bool in_first_ = true;     // still reading the first parameter
    bool any_parameter_ = false;
    bool string_escape_ = false; // an Esc inside a string: ST if "\\" follows
    bool dcs_question_ = false;  // the DCS string asks (DCS $ q, DCS + q)
    uint16_t asked_fields_ = 0;  // OSC fields that are "?"
    uint8_t field_length_ = 0;   // bytes of this OSC field so far (held at 2)
    bool field_is_question_ = false;
};
