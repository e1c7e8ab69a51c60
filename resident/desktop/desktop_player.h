#pragma once
#include <csignal>
#include <optional>
#include <set>
#include <string>

#include "channel/trigger_list.h"
#include "channel/vr_watch.h"
#include "platform/desktop_keyboard.h"
#include "resident/desktop/desktop_recording.h"

// A desktop player's command line: --list, --verbose (-v), --help (-h)
// and --version.
struct PlayerOptions {
    bool listing = false;
    bool verbose = false;
};
// Reads the command line of the player `program` ("vrx"); an exit status
// when the run ends here (help, version, an unknown option).
[[nodiscard]] std::optional<int> read_player_options(const char* program, const char* usage,
                                                     const char* version, int argc, char** argv,
                                                     PlayerOptions& options);

// A desktop macro player: keeps the desktop keyboard's grabs equal to vr's
// triggers (only the keys that changed; none while expansion is off), and
// types a pressed trigger's macro. With a recording, the record key is
// grabbed too and starts and ends it. vrx runs it over X11's adapter, vrway
// over sway's; any grab-and-type adapter (platform/desktop_keyboard.h) fits.
class DesktopPlayer {
public:
    // `program` names the player in its messages ("vrway"); `recording`:
    // none where the player cannot record.
    DesktopPlayer(DesktopKeyboard& keyboard, std::string program, std::string socket_path,
                  const sigset_t& during_wait, volatile sig_atomic_t& stop_requested,
                  DesktopRecording* recording = nullptr);

    // Say a connection that vr ended and was made again.
    void set_verbose(bool verbose) { verbose_ = verbose; }

    // Plays until a stop is requested or the desktop is lost (status 1),
    // then gives every trigger back.
    [[nodiscard]] int run();
    // --list: each trigger and the desktop key it is, or why it is skipped;
    // status 1 when no vr answers.
    [[nodiscard]] int list();

private:
    [[nodiscard]] int wait_ms() const;
    void connect();
    void lost();
    void changed();
    void apply(const TriggerState& now);
    void recorded();
    void report(uint16_t trigger, const DesktopKeyboard::Grab& grab);
    void play(uint16_t trigger);
    void say(const std::string& message) const;

    DesktopKeyboard& keyboard_;
    std::string program_;
    VrWatch vr_;
    std::string path_;
    TriggerState held_{{}, false, no_record_key};
    TriggerState latest_{{}, false, no_record_key}; // what vr holds, as last read
    std::set<uint16_t> reported_;                   // triggers whose skip was said
    bool waiting_ = false;
    int64_t settle_until_ = -1;
    int64_t first_change_ = 0;
    sigset_t during_wait_;
    volatile sig_atomic_t& stop_requested_;
    DesktopRecording* recording_;
    bool verbose_ = false;
};
