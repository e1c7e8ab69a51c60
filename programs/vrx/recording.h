#pragma once
#include <cstdint>
#include <string>

#include "channel/vr_client.h"
#include "platform/host/x11_key_watch.h"
#include "platform/host/x11_keyboard.h"
#include "resident/desktop/desktop_recording.h"
#include "resident/record/recorder.h"

// vrx's side of recording a macro at the keyboard: the record key is one
// of its grabs; the key after it is taken from the windows as the trigger;
// then every key the user presses reaches its window as ever and is seen
// through RECORD, until the record key again. The user hears a bell at the
// start and the end and reads a line on standard error.
class VrxRecording final : public DesktopRecording {
public:
    VrxRecording(X11Keyboard& keyboard, X11KeyWatch& watch, const std::string& socket_path,
                 bool utf8)
        : keyboard_(keyboard), watch_(watch), resident_(socket_path), utf8_(utf8) {}

    void set_record_key(uint16_t key) override;
    [[nodiscard]] bool is_record_key(uint16_t key) const override {
        return recorder_.is_record_key(key);
    }
    // Is a recording under way (the triggers are then let go, so that they
    // reach the windows and are recorded)?
    [[nodiscard]] bool recording() const override {
        return recorder_.state() == Recorder::State::recording;
    }
    // The record key was pressed (its grab took it): starts a recording,
    // or ends the one under way once every key before it is recorded.
    void record_key_pressed(uint16_t key) override;
    // Takes the keys RECORD has seen (its descriptor is readable).
    void keys_seen() override;
    [[nodiscard]] int fd() const override { return watch_.fd(); }

private:
    void feed(const X11KeyWatch::Press& press);
    void finish(const char* how);

    X11Keyboard& keyboard_;
    X11KeyWatch& watch_;
    SocketResident resident_;
    bool utf8_;
    Recorder recorder_;
    unsigned long started_at_ = 0; // the server time of the trigger
    bool in_record_key_ = false;   // handling the grab's report of the record key
    bool record_key_owed_ = false; // RECORD ended the recording before the grab told
                                   // of the record key
};
