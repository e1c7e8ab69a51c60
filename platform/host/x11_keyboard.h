#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop_keyboard.h"

// The grab-and-type adapter for X11: passive key grabs on the root window,
// typing through XTest, the layout read from the core keyboard mapping.
class X11Keyboard final : public DesktopKeyboard {
public:
    // Opens the display named by $DISPLAY; nullptr with `error` set when
    // there is none, it cannot be opened, or it lacks XTest or XKB.
    static std::unique_ptr<X11Keyboard> open(std::string& error);
    ~X11Keyboard() override;

    [[nodiscard]] int fd() const override;
    Grab grab(uint16_t trigger) override;
    void release(uint16_t trigger) override;
    [[nodiscard]] Grab describe(uint16_t trigger) override;
    // The one vrx of the display owns the selection _VORN_VRX; its window
    // holds the process id (_VORN_VRX_PID) and the triggers other programs
    // hold (_VORN_VRX_HELD), for a second vrx and for vrx --list.
    [[nodiscard]] bool claim(long& other) override;
    [[nodiscard]] std::vector<uint16_t> take() override;
    void type(uint16_t trigger, const std::vector<KeyStroke>& strokes) override;
    [[nodiscard]] int wake_in_ms() const override;

    // Keyboard mapping changes made so far (for the benchmark's count).
    [[nodiscard]] unsigned mapping_changes() const { return mapping_changes_; }
    // Say every grab and release on standard error.
    void set_verbose(bool verbose) { verbose_ = verbose; }

    struct Impl;

private:
    explicit X11Keyboard(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    unsigned mapping_changes_ = 0;
    bool verbose_ = false;
};
