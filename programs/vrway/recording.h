#pragma once
#include <cstdint>
#include <string>

#include "channel/vr_client.h"
#include "platform/desktop_keyboard.h"
#include "platform/host/wayland_key_watch.h"
#include "resident/desktop/desktop_recording.h"
#include "resident/record/recorder.h"

// vrway's side of recording a macro at the keyboard: the record key is one
// of its bindings; from it to the record key again vrway is the seat's
// input method and sees every key (platform/host/wayland_key_watch): the
// key after the record key is taken from the windows as the trigger, and
// every key after that goes on to its window as ever and into the
// recording. Wayland has no bell: the user reads a line on standard error
// at the start and the end.
class VrwayRecording final : public DesktopRecording {
public:
    VrwayRecording(DesktopKeyboard& keyboard, WaylandKeyWatch& watch,
                   const std::string& socket_path, bool utf8)
        : keyboard_(keyboard), watch_(watch), resident_(socket_path), utf8_(utf8) {}

    void set_record_key(uint16_t key) override;
    [[nodiscard]] bool is_record_key(uint16_t key) const override {
        return recorder_.is_record_key(key);
    }
    [[nodiscard]] bool recording() const override {
        return recorder_.state() == Recorder::State::recording;
    }
    void record_key_pressed(uint16_t key) override;
    void keys_seen() override;
    [[nodiscard]] int fd() const override { return watch_.fd(); }

private:
    void choose_trigger();
    void feed(const WaylandKeyWatch::Press& press);
    void finish(const char* how);

    DesktopKeyboard& keyboard_;
    WaylandKeyWatch& watch_;
    SocketResident resident_;
    bool utf8_;
    Recorder recorder_;
};
