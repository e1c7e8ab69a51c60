// vrway: vr's macros in Wayland windows on sway. It binds the table's
// trigger keys through sway's IPC and types a trigger's macro text into the
// focused window through a virtual keyboard with a keymap made for it.
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include "channel/vr_channel.h"
#include "platform/host/stop_signals.h"
#include "platform/host/sway_keyboard.h"
#include "platform/host/wayland_key_watch.h"
#include "programs/vrway/recording.h"
#include "resident/desktop/desktop_player.h"
#include "resident/record/recorded_file.h"

namespace {

constexpr const char* usage_text =
    "usage: vrway [--list] [--verbose]\n"
    "Types vr's macros into every Wayland window on sway: binds the trigger\n"
    "keys of vr's table through sway's IPC ($SWAYSOCK) and types a trigger's\n"
    "macro text into the focused window through a virtual keyboard on\n"
    "$WAYLAND_DISPLAY. Runs until stopped; follows every change of the table.\n"
    "  --list     show which trigger is which sway key, and which are skipped\n"
    "  --verbose  say every binding made and removed on standard error\n"
    "  --help     show this help\n"
    "  --version  show the version\n";

volatile sig_atomic_t stop_requested = 0;

void request_stop(int) {
    stop_requested = 1;
}

void say(const std::string& message) {
    std::fprintf(stderr, "vrway: %s\n", message.c_str());
}

} // namespace

int main(int argc, char** argv) {
    PlayerOptions options;
    if (const std::optional<int> status =
            read_player_options("vrway", usage_text, KIT_VERSION, argc, argv, options)) {
        return *status;
    }
    // The stop signals are routed before the first binding is made, so
    // that every binding made is removed again.
    const sigset_t during_wait = route_stop_signals(request_stop);
    std::string error;
    std::unique_ptr<SwayKeyboard> keyboard = SwayKeyboard::open(error, options.listing);
    if (!keyboard) {
        say(error);
        return 1;
    }
    keyboard->set_verbose(options.verbose);
    const std::string path = vr_channel::socket_path();
    std::unique_ptr<WaylandKeyWatch> watch;
    std::unique_ptr<VrwayRecording> recording;
    if (!options.listing) {
        watch = WaylandKeyWatch::open(error);
        if (watch) {
            recording = std::make_unique<VrwayRecording>(*keyboard, *watch, path, locale_is_utf8());
        } else {
            say(error);
        }
    }
    DesktopPlayer player(*keyboard, "vrway", path, during_wait, stop_requested, recording.get());
    player.set_verbose(options.verbose);
    return options.listing ? player.list() : player.run();
}
