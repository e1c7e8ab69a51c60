#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "keys/key_strokes.h"

// The keymap a macro is typed with: one key for each keysym in
// `keysyms` (evdev code i + 1 for keysyms[i]), then Shift, Control and
// Alt, in the XKB text format every Wayland client reads.
[[nodiscard]] std::string macro_keymap(const std::vector<uint32_t>& keysyms);

// At most this many keysyms go into one keymap: keycodes stay below 256,
// which the clients that speak X11 (Xwayland) can take.
inline constexpr std::size_t keysyms_per_keymap = 240;

// The macro's strokes in runs that each fit one keymap (in order; each
// run has at most keysyms_per_keymap distinct keysyms).
[[nodiscard]] std::vector<std::vector<KeyStroke>>
keymap_runs(const std::vector<KeyStroke>& strokes);

// A keyboard of vrway's own on the Wayland compositor (the virtual
// keyboard protocol, zwp_virtual_keyboard_v1): it types key strokes into
// the focused window with a keymap made for them, so that every character
// arrives as itself whatever layout the user's keyboards have. Its keys
// and modifiers are its own: a modifier the user holds on another keyboard
// does not apply to them.
class VirtualKeyboard {
public:
    // Connects to the compositor at $WAYLAND_DISPLAY; nullptr with `error`
    // set when it cannot or it offers no virtual keyboard.
    static std::unique_ptr<VirtualKeyboard> open(std::string& error);
    ~VirtualKeyboard();

    // Types `strokes`; false when the connection to the compositor is lost.
    [[nodiscard]] bool type(const std::vector<KeyStroke>& strokes);
    // Keymaps sent so far (a macro whose keysyms the last keymap holds
    // needs none).
    [[nodiscard]] unsigned keymaps_sent() const { return keymaps_sent_; }

    struct Impl;

private:
    explicit VirtualKeyboard(std::unique_ptr<Impl> impl);
    [[nodiscard]] bool send_keymap(const std::vector<uint32_t>& keysyms);
    [[nodiscard]] bool type_run(const std::vector<KeyStroke>& run);

    std::unique_ptr<Impl> impl_;
    std::vector<uint32_t> keysyms_; // the keymap the compositor holds
    unsigned keymaps_sent_ = 0;
};
