#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "keys/key_strokes.h"

// The grab-and-type adapter: a desktop's keyboard as a macro player needs
// it. It takes the trigger keys away from the applications (and nothing
// else), tells which trigger was pressed, and types key strokes into the
// focused window so that they reach it as the user's keys would, without
// triggering a macro again. X11 is one (platform/host/x11_keyboard), sway
// another (platform/host/sway_keyboard); GNOME's and KDE's would be more
// (docs/ARCHITECTURE.md).
class DesktopKeyboard {
public:
    struct Grab {
        bool taken = false;
        bool held = false;  // not taken: another program holds that key
        std::string key;    // the desktop key, e.g. "Alt+a (keycode 38)"
        std::string reason; // why it was skipped, when not taken
    };

    virtual ~DesktopKeyboard() = default;

    // A descriptor that is readable when the desktop has input for take().
    [[nodiscard]] virtual int fd() const = 0;
    // Takes the PC key code `trigger` from the applications.
    virtual Grab grab(uint16_t trigger) = 0;
    // Gives `trigger` back to the applications.
    virtual void release(uint16_t trigger) = 0;
    // What grab() would say for `trigger`, taking nothing: held when the
    // key is another program's (a running player's own grabs are not).
    [[nodiscard]] virtual Grab describe(uint16_t trigger) = 0;
    // Makes this process the one player of the desktop; false when another
    // is, with its process id in `other` (0 when it cannot be told).
    [[nodiscard]] virtual bool claim(long& other) = 0;
    // Handles the desktop's pending input: keeps the grabs right when the
    // keyboard mapping changes, and answers the next trigger pressed (none:
    // all input is handled). The keys after a trigger are left for type().
    [[nodiscard]] virtual std::vector<uint16_t> take() = 0;
    // Types `strokes` for the trigger just pressed, once the user has let
    // go of its modifiers (waiting at most a second); keys the user pressed
    // meanwhile arrive after them. An empty list only swallows the trigger.
    virtual void type(uint16_t trigger, const std::vector<KeyStroke>& strokes) = 0;
    // Milliseconds until the adapter wants to be called again through
    // take() (0: input is waiting already; -1: not until fd() is readable),
    // for input it has read already and for its deferred work.
    [[nodiscard]] virtual int wake_in_ms() const = 0;
    // True once the desktop has gone (its connection ended): the player
    // stops.
    [[nodiscard]] virtual bool lost() const { return false; }
    // Gives a pressed trigger whose macro is gone (a reload in progress, or
    // expansion off: the change is on its way) to the window as its key.
    virtual void pass(uint16_t trigger) { type(trigger, {key_stroke(trigger)}); }
    // How a trigger that grab() did not take is said, after "<Alt F4> is ".
    [[nodiscard]] virtual std::string not_taken(const Grab& grab) const {
        return grab.held ? grab.reason + "; it stays with that program" : "skipped: " + grab.reason;
    }
};
