#include "resident/term/terminal_queries.h"

#include <algorithm>

namespace {

constexpr uint8_t bel = 0x07;
constexpr uint8_t esc = 0x1B;
constexpr uint8_t cancel = 0x18;
constexpr uint8_t substitute = 0x1A;
// The 8-bit forms of the introducers and of ST.
constexpr uint8_t dcs_8bit = 0x90;
constexpr uint8_t sos_8bit = 0x98;
constexpr uint8_t csi_8bit = 0x9B;
constexpr uint8_t st_8bit = 0x9C;
constexpr uint8_t osc_8bit = 0x9D;
constexpr uint8_t pm_8bit = 0x9E;
constexpr uint8_t apc_8bit = 0x9F;
// In UTF-8, the lead byte of the 8-bit controls' UTF-8 forms.
constexpr uint8_t c1_lead = 0xC2;
// Stands for a character of 80h and up that is no control (UTF-8 only).
constexpr uint8_t other_character = 0xA0;

// A parameter is held here once past it, never wrapped round.
constexpr uint32_t parameter_ceiling = 1'000'000;
// A CSI answer longer than this is not waited for.
constexpr std::size_t longest_csi = 64;

[[nodiscard]] bool is_parameter(uint8_t byte) {
    return byte >= 0x30 && byte <= 0x3F;
}

[[nodiscard]] bool is_intermediate(uint8_t byte) {
    return byte >= 0x20 && byte <= 0x2F;
}

[[nodiscard]] bool is_final(uint8_t byte) {
    return byte >= 0x40 && byte <= 0x7E;
}

[[nodiscard]] bool is_prefix(uint8_t byte) {
    return byte >= '<' && byte <= '?';
}

// The window reports: 11 (state), 13 (position), 14 and 15 (size in
// pixels), 16 (cell size), 18 and 19 (size in characters).
[[nodiscard]] bool is_window_report(uint32_t op) {
    return op == 11 || op == 13 || op == 14 || op == 15 || op == 16 || op == 18 || op == 19;
}

// The 8-bit control `introducer` opens a CSI, an OSC or a DCS answer.
[[nodiscard]] bool opens_answer(uint8_t introducer) {
    return introducer == csi_8bit || introducer == osc_8bit || introducer == dcs_8bit;
}

// The 8-bit control that ESC `b` stands for (ESC [ for CSI); 0 for none.
[[nodiscard]] uint8_t eight_bit_of(uint8_t b) {
    return b >= 0x40 && b <= 0x5F ? static_cast<uint8_t>(b + 0x40) : 0;
}

} // namespace

std::size_t TerminalQueries::scan(std::span<const uint8_t> output) {
    for (std::size_t i = 0; i < output.size(); ++i) {
        if (question_due()) {
            return i;
        }
        unit(output[i]);
    }
    return output.size();
}

bool TerminalQueries::question_due() const {
    return own_due_ && !own_on_its_way_ && state_ == State::ground && utf8_left_ == 0;
}

void TerminalQueries::asked_own_question() {
    own_on_its_way_ = true;
    own_due_ = false;
}

void TerminalQueries::unit(uint8_t b) {
    uint8_t read = b;
    if (utf8_ && !utf8_unit(b, read)) {
        return;
    }
    byte(read);
}

// In UTF-8, what the terminal reads with `b`: false while a character is
// not yet whole; else `unit` is a byte below 80h, an 8-bit control (C2 80
// to C2 9F), or other_character (any other character, or a stray byte).
// A character cut short by the next one's start is dropped.
bool TerminalQueries::utf8_unit(uint8_t b, uint8_t& unit) {
    if (b < 0x80) {
        utf8_left_ = 0;
        unit = b;
        return true;
    }
    if (b <= 0xBF) {
        if (utf8_left_ == 0) {
            unit = other_character;
            return true;
        }
        --utf8_left_;
        unit = utf8_c2_ && b <= 0x9F ? b : other_character;
        return utf8_left_ == 0;
    }
    utf8_c2_ = b == c1_lead;
    utf8_left_ = b >= 0xC2 && b <= 0xDF   ? 1
                 : b >= 0xE0 && b <= 0xEF ? 2
                 : b >= 0xF0 && b <= 0xF4 ? 3
                                          : 0;
    unit = other_character;
    return utf8_left_ == 0;
}

void TerminalQueries::start_sequence(State state) {
    state_ = state;
    prefix_ = 0;
    intermediate_ = 0;
    first_ = 0;
    in_first_ = true;
    any_parameter_ = false;
    string_escape_ = false;
    dcs_question_ = false;
    osc_question_ = false;
    field_length_ = 0;
    field_is_question_ = false;
}

void TerminalQueries::byte(uint8_t b) {
    // Inside a string, an Esc is ST when "\" follows; anything else ends
    // the string too and starts a sequence of its own.
    if (string_escape_) {
        string_escape_ = false;
        if (state_ == State::osc) {
            end_osc_field();
            if (osc_question_) {
                ask(osc_string);
            }
        } else if (state_ == State::dcs_body && dcs_question_) {
            ask(dcs_string);
        }
        state_ = State::escape;
        if (b == '\\') {
            state_ = State::ground;
            return;
        }
    }
    switch (state_) {
    case State::ground:
        break;
    case State::escape:
        escape_byte(b);
        return;
    case State::csi:
        if (b < 0x80) {
            csi_byte(b);
            return;
        }
        break; // an 8-bit control ends the sequence: read below as one
    case State::osc:
        osc_byte(b);
        return;
    case State::dcs_head:
        dcs_head_byte(b);
        return;
    case State::dcs_body:
    case State::other_string:
        if (b == esc) {
            string_escape_ = true;
        } else if (b == st_8bit) {
            if (state_ == State::dcs_body && dcs_question_) {
                ask(dcs_string);
            }
            state_ = State::ground;
        } else if (b == cancel || b == substitute) {
            state_ = State::ground;
        }
        return;
    }
    // Ground.
    switch (b) {
    case esc:
        state_ = State::escape;
        break;
    case csi_8bit:
        start_sequence(State::csi);
        break;
    case osc_8bit:
        start_sequence(State::osc);
        break;
    case dcs_8bit:
        start_sequence(State::dcs_head);
        break;
    case sos_8bit:
    case pm_8bit:
    case apc_8bit:
        start_sequence(State::other_string);
        break;
    default:
        state_ = State::ground;
        break;
    }
}

void TerminalQueries::escape_byte(uint8_t b) {
    switch (b) {
    case '[':
        start_sequence(State::csi);
        break;
    case ']':
        start_sequence(State::osc);
        break;
    case 'P':
        start_sequence(State::dcs_head);
        break;
    case 'X':
    case '^':
    case '_':
        start_sequence(State::other_string);
        break;
    case 'Z': // the VT52-era form of CSI c
        ask(attributes);
        state_ = State::ground;
        break;
    case esc:
        break;
    default:
        // Control characters act inside a sequence without ending it.
        if (b >= 0x20 || b == cancel || b == substitute) {
            state_ = State::ground;
        }
        break;
    }
}

void TerminalQueries::csi_byte(uint8_t b) {
    if (b == esc) {
        state_ = State::escape;
    } else if (b == cancel || b == substitute) {
        state_ = State::ground;
    } else if (b < 0x20) {
        // Control characters act inside a sequence without ending it.
    } else if (b >= '0' && b <= '9') {
        if (in_first_) {
            first_ = first_ >= parameter_ceiling ? first_ : first_ * 10 + (b - '0');
        }
        any_parameter_ = true;
    } else if (is_prefix(b) && !any_parameter_ && prefix_ == 0) {
        prefix_ = b;
    } else if (is_parameter(b)) {
        in_first_ = false; // ";" or ":" ends the first parameter
        any_parameter_ = true;
    } else if (is_intermediate(b)) {
        intermediate_ = b;
    } else if (is_final(b)) {
        state_ = State::ground;
        csi_question(b);
    }
}

void TerminalQueries::csi_question(uint8_t final_byte) {
    if (intermediate_ == '$') {
        if (final_byte == 'p' && prefix_ == '?') {
            ask(mode_private);
        } else if (final_byte == 'p' && prefix_ == 0) {
            ask(mode);
        } else if ((final_byte == 'w' || final_byte == 'u') && prefix_ == 0) {
            ask(dcs_string);
        }
        return;
    }
    if (intermediate_ != 0) {
        return;
    }
    switch (final_byte) {
    case 'n':
        if (prefix_ == 0 && first_ == 6) {
            ask(cursor);
        } else if (prefix_ == 0 && first_ == 5) {
            ask(status);
        } else if (prefix_ == '?' && first_ == 6) {
            ask(cursor_page);
        } else if (prefix_ == '?') {
            ask(status_private);
        }
        break;
    case 'c':
        if (first_ != 0) {
            break;
        }
        if (prefix_ == 0) {
            ask(attributes);
        } else if (prefix_ == '>') {
            ask(attributes_second);
        } else if (prefix_ == '=') {
            ask(dcs_string);
        }
        break;
    case 'q':
        if (prefix_ == '>' && first_ == 0) {
            ask(dcs_string);
        }
        break;
    case 't':
        if (prefix_ == 0 && is_window_report(first_)) {
            ask(window);
        } else if (prefix_ == 0 && (first_ == 20 || first_ == 21)) {
            ask(osc_string);
        }
        break;
    default:
        break;
    }
}

void TerminalQueries::end_osc_field() {
    if (field_is_question_ && field_length_ == 1) {
        osc_question_ = true;
    }
    field_length_ = 0;
    field_is_question_ = false;
}

void TerminalQueries::osc_byte(uint8_t b) {
    if (b == esc) {
        string_escape_ = true;
    } else if (b == bel || b == st_8bit) {
        end_osc_field();
        state_ = State::ground;
        if (osc_question_) {
            ask(osc_string);
        }
    } else if (b == cancel || b == substitute) {
        state_ = State::ground; // abandoned: the terminal does nothing
    } else if (b == ';') {
        end_osc_field();
    } else {
        field_is_question_ = field_length_ == 0 && b == '?';
        field_length_ = static_cast<uint8_t>(std::min(field_length_ + 1, 2));
    }
}

void TerminalQueries::dcs_head_byte(uint8_t b) {
    if (b == esc) {
        state_ = State::escape;
    } else if (b == cancel || b == substitute) {
        state_ = State::ground;
    } else if (is_intermediate(b)) {
        intermediate_ = b;
    } else if (is_final(b)) {
        dcs_question_ = b == 'q' && (intermediate_ == '$' || intermediate_ == '+');
        state_ = State::dcs_body;
    }
    // Parameters and control characters: read on.
}

void TerminalQueries::ask(Form form) {
    if (form == status) {
        ++(own_on_its_way_ ? status_after_ : status_before_);
    }
    owed_[form] = true;
    if (own_on_its_way_) {
        asked_after_[form] = true;
    } else {
        own_due_ = true;
    }
}

void TerminalQueries::own_answered() {
    own_on_its_way_ = false;
    owed_ = asked_after_;
    own_due_ = std::find(owed_.begin(), owed_.end(), true) != owed_.end();
    asked_after_ = {};
    status_before_ = status_after_;
    status_after_ = 0;
}

bool TerminalQueries::owed(Form form) const {
    return form == status ? status_before_ > 0 || own_on_its_way_ : owed_[form];
}

bool TerminalQueries::csi_owed() const {
    for (uint8_t form = 0; form < osc_string; ++form) {
        if (owed(static_cast<Form>(form))) {
            return true;
        }
    }
    return false;
}

bool TerminalQueries::waiting() const {
    return own_on_its_way_ || std::find(owed_.begin(), owed_.end(), true) != owed_.end();
}

TerminalQueries::Answer TerminalQueries::pay(Form form, std::size_t length) {
    return owed(form) ? Answer{Answer::Kind::answer, length} : Answer{};
}

// A status report answers the program's questions first, in order, then
// vrterm's own.
TerminalQueries::Answer TerminalQueries::pay_status(std::size_t length) {
    if (status_before_ > 0) {
        --status_before_;
        return {Answer::Kind::answer, length};
    }
    if (own_on_its_way_) {
        own_answered();
        return {Answer::Kind::own, length};
    }
    return {};
}

// The length of the control at `at` in `input` (ESC and a byte, an 8-bit
// control, or in UTF-8 its two-byte form), with the 8-bit control it is in
// `control`; 0 when none is there whole.
std::size_t TerminalQueries::control_at(std::span<const uint8_t> input, std::size_t at,
                                        uint8_t& control) const {
    control = 0;
    if (at >= input.size()) {
        return 0;
    }
    const uint8_t b = input[at];
    const bool two = b == esc || (utf8_ && b == c1_lead);
    if (two && at + 1 >= input.size()) {
        return 0;
    }
    if (b == esc) {
        control = eight_bit_of(input[at + 1]);
    } else if (!utf8_ && b >= 0x80 && b <= 0x9F) {
        control = b;
    } else if (utf8_ && b == c1_lead && input[at + 1] >= 0x80 && input[at + 1] <= 0x9F) {
        control = input[at + 1];
    }
    return control == 0 ? 0 : two ? 2 : 1;
}

TerminalQueries::Answer TerminalQueries::answer_at(std::span<const uint8_t> input,
                                                   bool more_may_come) {
    if (input.empty() || !waiting()) {
        return {};
    }
    // A lone Esc, or a lone C2 in UTF-8: the key decoder waits for what
    // follows it anyway.
    uint8_t introducer = 0;
    const std::size_t at = control_at(input, 0, introducer);
    if (at == 0 || !opens_answer(introducer)) {
        return {};
    }
    if (introducer == csi_8bit) {
        return csi_answer(input, at, more_may_come);
    }
    return string_answer(input, at, introducer == osc_8bit ? osc_string : dcs_string,
                         more_may_come);
}

TerminalQueries::Answer TerminalQueries::csi_answer(std::span<const uint8_t> input, std::size_t at,
                                                    bool more_may_come) {
    if (!csi_owed()) {
        return {};
    }
    const uint8_t prefix = at < input.size() && is_prefix(input[at]) ? input[at] : 0;
    while (at < input.size() && is_parameter(input[at])) {
        ++at;
    }
    uint8_t intermediate = 0;
    while (at < input.size() && is_intermediate(input[at])) {
        intermediate = input[at];
        ++at;
    }
    if (at >= input.size()) {
        const bool may_grow = more_may_come && at < longest_csi;
        return may_grow ? Answer{Answer::Kind::incomplete, 0} : Answer{};
    }
    const uint8_t final_byte = input[at];
    const std::size_t length = at + 1;
    if (intermediate == '$') {
        const bool mode_form = final_byte == 'y' && (prefix == 0 || prefix == '?');
        return mode_form ? pay(prefix == '?' ? mode_private : mode, length) : Answer{};
    }
    if (intermediate != 0) {
        return {};
    }
    switch (final_byte) {
    case 'R':
        if (prefix == 0 && owed(cursor)) {
            return pay(cursor, length);
        }
        // A report of the cursor with its page may come without "?".
        return prefix == 0 || prefix == '?' ? pay(cursor_page, length) : Answer{};
    case 'n':
        return prefix == 0     ? pay_status(length)
               : prefix == '?' ? pay(status_private, length)
                               : Answer{};
    case 'c':
        return prefix == '?'   ? pay(attributes, length)
               : prefix == '>' ? pay(attributes_second, length)
                               : Answer{};
    case 't':
        return prefix == 0 ? pay(window, length) : Answer{};
    default:
        return {};
    }
}

TerminalQueries::Answer TerminalQueries::string_answer(std::span<const uint8_t> input,
                                                       std::size_t at, Form form,
                                                       bool more_may_come) {
    if (!owed(form)) {
        return {};
    }
    if (at >= input.size()) {
        return more_may_come ? Answer{Answer::Kind::incomplete, 0} : Answer{};
    }
    // An answer opens with a number (OSC 11 ; ..., DCS 1 $ r ...), a
    // label's L or l, or DCS ! | and DCS > |: never a letter key.
    const uint8_t opening = input[at];
    const bool osc_opening = (opening >= '0' && opening <= '9') || opening == 'L' || opening == 'l';
    const bool dcs_opening = is_parameter(opening) || opening == '!';
    if (form == osc_string ? !osc_opening : !dcs_opening) {
        return {};
    }
    const std::size_t end = std::min(input.size(), longest_answer);
    for (std::size_t i = at; i < end; ++i) {
        if (input[i] == bel && form == osc_string) {
            return pay(form, i + 1);
        }
        const bool may_be_control = input[i] == esc || (utf8_ && input[i] == c1_lead);
        uint8_t control = 0;
        const std::size_t length = control_at(input, i, control);
        if (length == 0 && may_be_control && i + 1 == input.size()) {
            break; // may be ST, cut in two
        }
        if (control == st_8bit) {
            return pay(form, i + length);
        }
        // Any other Esc ends the answer and starts what follows it.
        if (input[i] == esc) {
            return pay(form, i);
        }
    }
    if (more_may_come && input.size() < longest_answer) {
        return {Answer::Kind::incomplete, 0};
    }
    // The terminal fell quiet inside the answer, or it is too long to be
    // one: what there is of it is the answer.
    return pay(form, end);
}
