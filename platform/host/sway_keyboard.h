#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop_keyboard.h"
#include "platform/host/sway_bindings.h"
#include "platform/host/sway_ipc.h"
#include "platform/host/virtual_keyboard.h"

// The grab-and-type adapter for sway: a trigger is a key binding made
// through sway's IPC ("bindsym --no-repeat Mod1+a nop vrway 1E00"), its
// press a binding event; typing goes through a virtual keyboard of
// vrway's own (platform/host/virtual_keyboard). A key combination that
// the user's sway configuration binds is never bound over. The bindings
// made are written down in $XDG_RUNTIME_DIR, so that a vrway started
// after one that was killed takes them away; the record also keeps a
// second vrway off the same sway.
class SwayKeyboard final : public DesktopKeyboard {
public:
    // Connects to $WAYLAND_DISPLAY and to sway at $SWAYSOCK and takes away
    // the bindings a killed vrway left; nullptr with `error` set (one line)
    // when either is missing or cannot be used, or another vrway serves
    // this sway. `to_describe`: only describe() is called (--list): no
    // record is taken, nothing bound or removed.
    static std::unique_ptr<SwayKeyboard> open(std::string& error, bool to_describe = false);
    // Removes every binding still made, and the record.
    ~SwayKeyboard() override;

    [[nodiscard]] int fd() const override;
    Grab grab(uint16_t trigger) override;
    void release(uint16_t trigger) override;
    [[nodiscard]] Grab describe(uint16_t trigger) override;
    // open() has made this vrway the one of its sway already (its lock).
    [[nodiscard]] bool claim(long& other) override {
        other = 0;
        return true;
    }
    [[nodiscard]] std::vector<uint16_t> take() override;
    void type(uint16_t trigger, const std::vector<KeyStroke>& strokes) override;
    [[nodiscard]] int wake_in_ms() const override;
    [[nodiscard]] bool lost() const override { return lost_; }
    // A trigger still bound would come back as its binding: it is
    // swallowed.
    void pass(uint16_t trigger) override { type(trigger, {}); }
    // The reason says it all ("held by your sway configuration (...)").
    [[nodiscard]] std::string not_taken(const Grab& grab) const override { return grab.reason; }

    // Say every binding made and removed on standard error.
    void set_verbose(bool verbose) { verbose_ = verbose; }

private:
    SwayKeyboard() = default;
    [[nodiscard]] bool connect(std::string& error, bool to_describe);
    [[nodiscard]] bool take_record(std::string& error);
    void write_record();
    [[nodiscard]] bool run(const std::string& command, std::string& error);
    void read_config();
    // The user's binding of `combo`, or nullptr.
    [[nodiscard]] const ConfigBinding* configured(const SwayCombo& combo) const;
    void reloaded();

    sway_ipc::Connection commands_;
    sway_ipc::Connection events_;
    std::unique_ptr<VirtualKeyboard> typist_;
    std::vector<ConfigBinding> config_;
    std::map<uint16_t, std::string> bound_; // trigger -> its key combination
    int record_fd_ = -1;
    bool record_held_ = false; // the lock on the record is this vrway's
    std::string record_dir_;
    std::string record_name_;
    bool lost_ = false;
    bool verbose_ = false;
};
