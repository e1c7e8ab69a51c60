/*
 * Scans program output byte by byte with a three-state parser (ground, escape, csi) whose state
 * carries over between scan calls. Inside a CSI sequence it notes a '?' prefix, an intermediate
 * byte, and whether any parameter equals 1. On the final byte it decides whether the sequence sets
 * or clears the application cursor-key flag.
 */
#include "resident/term/cursor_key_mode.h"

namespace {

constexpr uint8_t esc = 0x1B;
constexpr uint8_t cancel = 0x18;
constexpr uint8_t substitute = 0x1A;
// Mode numbers end at 65535; a parameter past that names no mode.
constexpr uint32_t largest_mode = 65535;

} // namespace

void CursorKeyMode::scan(std::span<const uint8_t> output) {
    for (const uint8_t byte : output) {
        switch (state_) {
        case State::ground:
            if (byte == esc) {
                state_ = State::escape;
            }
            break;
        case State::escape:
            // After ESC only '[' and 'c' matter. A repeated ESC stays in escape, so ESC ESC [
            // still opens a CSI, and any other byte returns to ground.
            if (byte == '[') {
                start_csi();
            } else if (byte == 'c') {
                application_ = false;
                state_ = State::ground;
            } else if (byte != esc) {
                state_ = State::ground;
            }
            break;
        case State::csi:
            csi_byte(byte);
            break;
        }
    }
}

void CursorKeyMode::start_csi() {
    state_ = State::csi;
    private_ = false;
    intermediate_ = false;
    bang_ = false;
    names_mode_1_ = false;
    parameter_ = 0;
    in_parameter_ = false;
}

void CursorKeyMode::end_parameter() {
    if (in_parameter_ && parameter_ == 1) {
        names_mode_1_ = true;
    }
    parameter_ = 0;
    in_parameter_ = false;
}

void CursorKeyMode::csi_byte(uint8_t byte) {
    if (byte == esc) {
        state_ = State::escape;
    } else if (byte == cancel || byte == substitute) {
        state_ = State::ground;
    } else if (byte < 0x20) {
        // Control characters act inside a sequence without ending it.
    } else if (byte >= '0' && byte <= '9') {
        // Held above the largest mode once past it, never wrapped round.
        const uint32_t digit = static_cast<uint32_t>(byte - '0');
        // Digits accumulate, so ESC [ ? 10 h reads 1, then 10, and sets nothing, while ESC [ ?
        // 1;25 h sets application mode.
        parameter_ = parameter_ > largest_mode ? parameter_ : parameter_ * 10 + digit;
        in_parameter_ = true;
    } else if (byte == ';') {
        end_parameter();
    } else if (byte == '?') {
        private_ = true;
    } else if (byte >= 0x20 && byte <= 0x2F) {
        intermediate_ = true;
        bang_ = byte == '!';
    } else if (byte >= 0x40 && byte <= 0x7E) {
        end_parameter();
        // The final byte closes the last parameter before the test, so the 1 in ESC [ ? 1 h is
        // counted. Any final byte returns to ground, matched or not.
        if (private_ && !intermediate_ && names_mode_1_ && (byte == 'h' || byte == 'l')) {
            application_ = byte == 'h';
        } else if (!private_ && intermediate_ && bang_ && byte == 'p') {
            application_ = false;
        }
        state_ = State::ground;
    }
}
