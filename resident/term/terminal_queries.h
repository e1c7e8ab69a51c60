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
// asks and, on the input side, takes the answers owed as bytes for the
// program, never as keys. Nothing is taken as an answer that no question
// asked for.
//
// No clock and no count decides when a question has had its answer:
// after the program's questions vrterm asks one of its own, a status
// report (CSI 5 n). Terminals answer in order, so once its answer has come
// every earlier question has been answered, whatever their number and
// however late; that answer is vrterm's and goes to no one. (A status
// report rather than the device attributes, which ESC Z asks for too:
// some terminals answer ESC Z and some do not, so an attributes answer
// could not be told for sure from vrterm's own.)
//
// Questions followed (CSI is ESC [ or 9Bh, OSC ESC ] or 9Dh, DCS ESC P or
// 90h, ST ESC \ or 9Ch; in a UTF-8 locale an 8-bit control is only its
// UTF-8 form, C2 9B for CSI, and a byte 9Bh inside a character is part of
// that character; the answer's form in brackets):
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
//   OSC with a field "?" (colours 4, 10-19, the clipboard 52)
//                                            [OSC ... BEL or ST]
class TerminalQueries {
public:
    // vrterm's own question, and its answer's form: CSI 5 n, CSI 0 n.
    static constexpr std::array<uint8_t, 4> own_question = {0x1B, '[', '5', 'n'};
    // Longest answer taken whole: a longer one is cut there.
    static constexpr std::size_t longest_answer = 4096;

    // `utf8`: the terminal speaks UTF-8 (the locale says so).
    explicit TerminalQueries(bool utf8 = false) : utf8_(utf8) {}

    // Reads `output`, the program's output on its way to the terminal, up
    // to the first point at which vrterm's own question is to follow it;
    // returns the number of bytes read (all of them when none is due).
    // Sequences may be split across calls.
    [[nodiscard]] std::size_t scan(std::span<const uint8_t> output);

    // vrterm's own question is due after the output read so far: a
    // question asked since the last one, none on its way, and the output
    // between two sequences and characters.
    [[nodiscard]] bool question_due() const;
    // own_question has been put after the output read so far.
    void asked_own_question();

    struct Answer {
        enum class Kind : uint8_t {
            none,       // no owed answer starts here: the bytes are keys
            incomplete, // may be an owed answer not yet whole: wait for more
            answer,     // `length` bytes are an answer, for the program
            own,        // `length` bytes answer vrterm's question: for no one
        } kind = Kind::none;
        std::size_t length = 0;
    };

    // Whether `input` (what the terminal sent, not empty) starts with an
    // owed answer. While `more_may_come`, a start that could still grow
    // into one is incomplete; once the terminal is quiet (or the caller
    // waits no longer), what is there is taken for what it is.
    [[nodiscard]] Answer answer_at(std::span<const uint8_t> input, bool more_may_come);

    // Some answer is owed.
    [[nodiscard]] bool waiting() const;

private:
    // The forms of answers, each with the questions it pays off.
    enum Form : uint8_t {
        cursor,            // CSI r ; c R
        cursor_page,       // CSI ? r ; c R
        status,            // CSI Ps n (vrterm's own question's form)
        status_private,    // CSI ? Ps n
        attributes,        // CSI ? ... c
        attributes_second, // CSI > ... c
        window,            // CSI ... t
        mode,              // CSI Pn ; Ps $ y
        mode_private,      // CSI ? Pn ; Ps $ y (the last CSI form)
        osc_string,        // OSC ... ST
        dcs_string,        // DCS ... ST
        form_count
    };
    using Forms = std::array<bool, form_count>;

    enum class State : uint8_t { ground, escape, csi, osc, dcs_head, dcs_body, other_string };

    // Output bytes as the terminal reads them: a byte, an 8-bit control,
    // or a character of 80h and up (utf8_ only: held until it is whole).
    void unit(uint8_t byte);
    [[nodiscard]] bool utf8_unit(uint8_t byte, uint8_t& unit);
    void byte(uint8_t byte);
    void escape_byte(uint8_t byte);
    void csi_byte(uint8_t byte);
    void osc_byte(uint8_t byte);
    void dcs_head_byte(uint8_t byte);
    void start_sequence(State state);
    void end_osc_field();
    void csi_question(uint8_t final_byte);
    void ask(Form form);
    void own_answered();
    [[nodiscard]] bool owed(Form form) const;
    [[nodiscard]] bool csi_owed() const;
    [[nodiscard]] Answer pay(Form form, std::size_t length);
    [[nodiscard]] Answer pay_status(std::size_t length);
    [[nodiscard]] std::size_t control_at(std::span<const uint8_t> input, std::size_t at,
                                         uint8_t& control) const;
    [[nodiscard]] Answer csi_answer(std::span<const uint8_t> input, std::size_t at,
                                    bool more_may_come);
    [[nodiscard]] Answer string_answer(std::span<const uint8_t> input, std::size_t at, Form form,
                                       bool more_may_come);

    const bool utf8_;
    // Forms whose answers may still come: asked before vrterm's question on
    // its way (or, with none on its way, asked since the last one answered).
    Forms owed_{};
    // Forms asked after vrterm's question on its way: still owed once it
    // has its answer.
    Forms asked_after_{};
    bool own_on_its_way_ = false;
    bool own_due_ = false; // asked since the last own question, not yet asked again
    // The program's status questions (CSI 5 n, the form of vrterm's own)
    // before and after vrterm's question on its way, not yet answered.
    uint64_t status_before_ = 0;
    uint64_t status_after_ = 0;

    // The sequence being read from the output.
    State state_ = State::ground;
    uint8_t prefix_ = 0;       // a leading < = > or ?
    uint8_t intermediate_ = 0; // the last byte from 20h to 2Fh
    uint32_t first_ = 0;       // the first parameter (held past its range, not wrapped)
    bool in_first_ = true;     // still reading the first parameter
    bool any_parameter_ = false;
    bool string_escape_ = false; // an Esc inside a string: ST if "\\" follows
    bool dcs_question_ = false;  // the DCS string asks (DCS $ q, DCS + q)
    bool osc_question_ = false;  // a field of this OSC is "?"
    uint8_t field_length_ = 0;   // bytes of this OSC field so far (held at 2)
    bool field_is_question_ = false;
    // A UTF-8 character being read: continuation bytes still to come, and
    // whether its lead byte was C2 (then 80h-9Fh make an 8-bit control).
    uint8_t utf8_left_ = 0;
    bool utf8_c2_ = false;
};
