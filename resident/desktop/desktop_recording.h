#pragma once
#include <cstdint>

// A desktop player's recording at the keyboard, as the player drives it
// (resident/desktop/desktop_player): the record key is grabbed beside the
// triggers; while a recording runs the triggers are let go, so that they
// reach the windows and are recorded. How the keys are seen is the
// player's own (RECORD on X11, an input method's keyboard grab on sway).
class DesktopRecording {
public:
    virtual ~DesktopRecording() = default;

    // vr's record key now (no_record_key: recording is off).
    virtual void set_record_key(uint16_t key) = 0;
    [[nodiscard]] virtual bool is_record_key(uint16_t key) const = 0;
    // Is a recording under way?
    [[nodiscard]] virtual bool recording() const = 0;
    // The record key was pressed (its grab took it): starts a recording,
    // or ends the one under way once every key before it is recorded.
    virtual void record_key_pressed(uint16_t key) = 0;
    // Takes the keys seen while recording (fd() is readable).
    virtual void keys_seen() = 0;
    // Readable when keys were seen; -1 when there is none to wait on.
    [[nodiscard]] virtual int fd() const = 0;
};
