#pragma once
#include <cstdint>
#include <span>

// Follows the cursor-key mode a program sets in its output: ESC [ ? 1 h
// (application: the cursor keys send ESC O A and the like) and ESC [ ? 1 l
// (normal: ESC [ A), as the terminal itself does. A full reset (ESC c) and
// a soft reset (ESC [ ! p) go back to normal. Sequences may be split across
// reads; the state carries over.
class CursorKeyMode {
public:
    void scan(std::span<const uint8_t> output);
    [[nodiscard]] bool application() const { return application_; }

private:
    enum class State : uint8_t { ground, escape, csi };

    void csi_byte(uint8_t byte);
    void end_parameter();
    void start_csi();

    State state_ = State::ground;
    bool application_ = false;
    bool private_ = false;      // the sequence began with "?"
    bool intermediate_ = false; // it holds an intermediate byte (only "!" is ours)
    bool bang_ = false;         // that byte was "!"
    bool names_mode_1_ = false; // one of its parameters is 1
    uint32_t parameter_ = 0;    // past 65535 it stays past it: no mode
    bool in_parameter_ = false;
};
