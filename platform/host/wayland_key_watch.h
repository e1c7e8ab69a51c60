#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "keys/stroke_key.h"

// What vrway needs to record at the keyboard of a wlroots compositor
// (sway), beside its grab-and-type adapter: every key the user presses,
// seen and then passed on to the focused window. While started it is the
// seat's input method and holds its keyboard grab (input-method-v2): the
// compositor sends it the keys its bindings leave, with the keymap of the
// keyboard they come from, and it types each on through a virtual keyboard
// of its own with that same keymap, which the compositor never sends back
// to the grab. Nothing of it outlives vrway: the compositor drops the grab
// with the connection.
class WaylandKeyWatch {
public:
    // A key press as the keyboard's keymap reads it.
    struct Press {
        StrokeKey key;
        uint32_t keysym;
    };

    // Connects to $WAYLAND_DISPLAY; nullptr with `error` set when that
    // fails or the compositor offers no input method or virtual keyboard.
    static std::unique_ptr<WaylandKeyWatch> open(std::string& error);
    ~WaylandKeyWatch();

    // Readable when keys have come.
    [[nodiscard]] int fd() const;
    // Starts and stops seeing the keys; false (with `error`) when the seat
    // has an input method already (an IME such as fcitx5).
    [[nodiscard]] bool start(std::string& error);
    void stop();
    // The key presses seen since the last call, in order (modifiers alone
    // left out); every key has gone on to the window.
    [[nodiscard]] std::vector<Press> take();
    // Every key the compositor sent before now is read (for take()).
    void catch_up();
    // Takes the next key pressed (not a modifier) away from the windows,
    // with its release, waiting at most `timeout_ms` in all, and no longer
    // once `stopping` (asked now and then) says so; false when none came.
    [[nodiscard]] bool take_next_key(int timeout_ms, const std::function<bool()>& stopping,
                                     Press& press);

    struct Impl;

private:
    explicit WaylandKeyWatch(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};
