// vrx: vr's macros in every X11 window. It grabs the table's trigger keys
// on the desktop and types a trigger's macro text into the focused window.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "channel/vr_channel.h"
#include "platform/host/stop_signals.h"
#include "platform/host/x11_key_watch.h"
#include "platform/host/x11_keyboard.h"
#include "programs/vrx/recording.h"
#include "resident/desktop/desktop_player.h"
#include "resident/record/recorded_file.h"

namespace {

constexpr const char* usage_text =
    "usage: vrx [--list] [--verbose]\n"
    "Types vr's macros into every X11 window: grabs the trigger keys of vr's\n"
    "table on the display $DISPLAY and types a trigger's macro text into the\n"
    "focused window. Runs until stopped; follows every change of the table.\n"
    "One vrx runs on a display.\n"
    "  --list     show which trigger is which X key, which are skipped, and\n"
    "             which another program holds\n"
    "  --verbose  say every grab and release on standard error\n"
    "  --help     show this help\n"
    "  --version  show the version\n";

volatile sig_atomic_t stop_requested = 0;

void request_stop(int) {
    stop_requested = 1;
}

void say(const std::string& message) {
    std::fprintf(stderr, "vrx: %s\n", message.c_str());
}

} // namespace

int main(int argc, char** argv) {
    PlayerOptions options;
    if (const std::optional<int> status =
            read_player_options("vrx", usage_text, KIT_VERSION, argc, argv, options)) {
        return *status;
    }
    std::string error;
    std::unique_ptr<X11Keyboard> keyboard = X11Keyboard::open(error);
    if (!keyboard) {
        say(error);
        return 1;
    }
    keyboard->set_verbose(options.verbose);
    const std::string path = vr_channel::socket_path();
    if (options.listing) {
        sigset_t none;
        sigemptyset(&none);
        return DesktopPlayer(*keyboard, "vrx", path, none, stop_requested).list();
    }
    long other = 0;
    if (!keyboard->claim(other)) {
        const char* display = std::getenv("DISPLAY");
        say(std::string("another vrx") +
            (other > 0 ? " (pid " + std::to_string(other) + ")" : std::string()) +
            " runs on display " + display + "; this one ends");
        return 1;
    }
    const sigset_t during_wait = route_stop_signals(request_stop);
    std::unique_ptr<X11KeyWatch> watch = X11KeyWatch::open(error);
    std::unique_ptr<VrxRecording> recording;
    if (watch) {
        recording = std::make_unique<VrxRecording>(*keyboard, *watch, path, locale_is_utf8());
    } else {
        say(error);
    }
    DesktopPlayer player(*keyboard, "vrx", path, during_wait, stop_requested, recording.get());
    player.set_verbose(options.verbose);
    return player.run();
}
