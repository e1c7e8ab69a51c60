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

// A parameter is held here once past it, never wrapped round.
constexpr uint32_t parameter_ceiling = 1'000'000;
// Questions of one form owed at once, at most: more are counted as this many.
constexpr uint16_t most_owed = 1000;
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

} // namespace

void TerminalQueries::scan(std::span<const uint8_t> output, int64_t now_ms) {
    for (const uint8_t b : output) {
        byte(b, now_ms);
    }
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
    asked_fields_ = 0;
    field_length_ = 0;
    field_is_question_ = false;
}

void TerminalQueries::byte(uint8_t b, int64_t now_ms) {
    // Inside a string, an Esc is ST when "\" follows; anything else ends
    // the string too and starts a sequence of its own.
    if (string_escape_) {
        string_escape_ = false;
        if (state_ == State::osc) {
            end_osc_field();
            ask(osc_string, now_ms, asked_fields_);
        } else if (state_ == State::dcs_body && dcs_question_) {
            ask(dcs_string, now_ms);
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
        escape_byte(b, now_ms);
        return;
    case State::csi:
        if (b < 0x80) {
            csi_byte(b, now_ms);
            return;
        }
        break; // an 8-bit control ends the sequence: read below as one
    case State::osc:
        osc_byte(b, now_ms);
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
                ask(dcs_string, now_ms);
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

void TerminalQueries::escape_byte(uint8_t b, int64_t now_ms) {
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
        ask(attributes, now_ms);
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

void TerminalQueries::csi_byte(uint8_t b, int64_t now_ms) {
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
        csi_question(b, now_ms);
        state_ = State::ground;
    }
}

void TerminalQueries::csi_question(uint8_t final_byte, int64_t now_ms) {
    if (intermediate_ == '$') {
        if (final_byte == 'p' && prefix_ == '?') {
            ask(mode_private, now_ms);
        } else if (final_byte == 'p' && prefix_ == 0) {
            ask(mode, now_ms);
        } else if ((final_byte == 'w' || final_byte == 'u') && prefix_ == 0) {
            ask(dcs_string, now_ms);
        }
        return;
    }
    if (intermediate_ != 0) {
        return;
    }
    switch (final_byte) {
    case 'n':
        if (prefix_ == 0 && first_ == 6) {
            ask(cursor, now_ms);
        } else if (prefix_ == 0 && first_ == 5) {
            ask(status, now_ms);
        } else if (prefix_ == '?' && first_ == 6) {
            ask(cursor_page, now_ms);
        } else if (prefix_ == '?') {
            ask(status_private, now_ms);
        }
        break;
    case 'c':
        if (first_ != 0) {
            break;
        }
        if (prefix_ == 0) {
            ask(attributes, now_ms);
        } else if (prefix_ == '>') {
            ask(attributes_second, now_ms);
        } else if (prefix_ == '=') {
            ask(dcs_string, now_ms);
        }
        break;
    case 'q':
        if (prefix_ == '>' && first_ == 0) {
            ask(dcs_string, now_ms);
        }
        break;
    case 't':
        if (prefix_ == 0 && is_window_report(first_)) {
            ask(window, now_ms);
        } else if (prefix_ == 0 && (first_ == 20 || first_ == 21)) {
            ask(osc_string, now_ms);
        }
        break;
    default:
        break;
    }
}

void TerminalQueries::end_osc_field() {
    if (field_is_question_ && field_length_ == 1 && asked_fields_ < most_owed) {
        ++asked_fields_;
    }
    field_length_ = 0;
    field_is_question_ = false;
}

void TerminalQueries::osc_byte(uint8_t b, int64_t now_ms) {
    if (b == esc) {
        string_escape_ = true;
    } else if (b == bel || b == st_8bit) {
        end_osc_field();
        ask(osc_string, now_ms, asked_fields_);
        state_ = State::ground;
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

void TerminalQueries::ask(Form form, int64_t now_ms, uint16_t times) {
    if (times == 0) {
        return;
    }
    Owed& o = owed_[form];
    if (now_ms >= o.until_ms) {
        o.count = 0;
    }
    o.count = static_cast<uint16_t>(std::min<uint32_t>(o.count + times, most_owed));
    o.until_ms = now_ms + answer_wait_ms;
}

bool TerminalQueries::owed(Form form, int64_t now_ms) const {
    return owed_[form].count > 0 && now_ms < owed_[form].until_ms;
}

bool TerminalQueries::pay(Form form, int64_t now_ms) {
    if (!owed(form, now_ms)) {
        return false;
    }
    --owed_[form].count;
    return true;
}

bool TerminalQueries::waiting(int64_t now_ms) const {
    for (std::size_t form = 0; form < form_count; ++form) {
        if (owed(static_cast<Form>(form), now_ms)) {
            return true;
        }
    }
    return false;
}

TerminalQueries::Answer TerminalQueries::answer_at(std::span<const uint8_t> input,
                                                   bool more_may_come, int64_t now_ms) {
    if (input.empty() || !waiting(now_ms)) {
        return {};
    }
    const uint8_t first = input[0];
    if (first == csi_8bit) {
        return csi_answer(input, 1, more_may_come, now_ms);
    }
    if (first == osc_8bit) {
        return string_answer(input, 1, osc_string, more_may_come, now_ms);
    }
    if (first == dcs_8bit) {
        return string_answer(input, 1, dcs_string, more_may_come, now_ms);
    }
    if (first != esc) {
        return {};
    }
    if (input.size() == 1) {
        // A lone Esc: the key decoder waits for what follows it anyway.
        return {};
    }
    switch (input[1]) {
    case '[':
        return csi_answer(input, 2, more_may_come, now_ms);
    case ']':
        return string_answer(input, 2, osc_string, more_may_come, now_ms);
    case 'P':
        return string_answer(input, 2, dcs_string, more_may_come, now_ms);
    default:
        return {};
    }
}

TerminalQueries::Answer TerminalQueries::csi_answer(std::span<const uint8_t> input, std::size_t at,
                                                    bool more_may_come, int64_t now_ms) {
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
    const Answer whole{Answer::Kind::answer, at + 1};
    if (intermediate == '$') {
        const Form form = prefix == '?' ? mode_private : mode;
        const bool mode_form = final_byte == 'y' && (prefix == 0 || prefix == '?');
        return mode_form && pay(form, now_ms) ? whole : Answer{};
    }
    if (intermediate != 0) {
        return {};
    }
    bool paid = false;
    switch (final_byte) {
    case 'R':
        // A report of the cursor with its page may come without "?".
        paid = (prefix == 0 && pay(cursor, now_ms)) ||
               ((prefix == 0 || prefix == '?') && pay(cursor_page, now_ms));
        break;
    case 'n':
        paid =
            (prefix == 0 && pay(status, now_ms)) || (prefix == '?' && pay(status_private, now_ms));
        break;
    case 'c':
        paid = (prefix == '?' && pay(attributes, now_ms)) ||
               (prefix == '>' && pay(attributes_second, now_ms));
        break;
    case 't':
        paid = prefix == 0 && pay(window, now_ms);
        break;
    default:
        break;
    }
    return paid ? whole : Answer{};
}

TerminalQueries::Answer TerminalQueries::string_answer(std::span<const uint8_t> input,
                                                       std::size_t at, Form form,
                                                       bool more_may_come, int64_t now_ms) {
    if (!owed(form, now_ms)) {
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
        const uint8_t b = input[i];
        if ((b == bel && form == osc_string) || b == st_8bit) {
            return pay(form, now_ms) ? Answer{Answer::Kind::answer, i + 1} : Answer{};
        }
        if (b != esc) {
            continue;
        }
        if (i + 1 == input.size()) {
            break; // may be ST, cut in two
        }
        // ESC \ ends the answer; any other Esc starts what follows it.
        const std::size_t length = input[i + 1] == '\\' ? i + 2 : i;
        return pay(form, now_ms) ? Answer{Answer::Kind::answer, length} : Answer{};
    }
    if (more_may_come && input.size() < longest_answer) {
        return {Answer::Kind::incomplete, 0};
    }
    // The terminal fell quiet inside the answer, or it is too long to be
    // one: what there is of it is the answer.
    return pay(form, now_ms) ? Answer{Answer::Kind::answer, end} : Answer{};
}
