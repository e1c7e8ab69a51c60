// vrx: vr's macros in every X11 window. It grabs the table's trigger keys
// on the desktop and types a trigger's macro text into the focused window.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string>
#include <time.h>
#include <vector>

#include "channel/vr_channel.h"
#include "channel/vr_watch.h"
#include "keys/key_strokes.h"
#include "lister/key_names.h"
#include "platform/host/stop_signals.h"
#include "platform/host/x11_keyboard.h"
#include "resident/desktop/trigger_set.h"

namespace {

constexpr const char* usage_text =
    "usage: vrx [--list] [--verbose]\n"
    "Types vr's macros into every X11 window: grabs the trigger keys of vr's\n"
    "table on the display $DISPLAY and types a trigger's macro text into the\n"
    "focused window. Runs until stopped; follows every change of the table.\n"
    "  --list     show which trigger is which X key, and which are skipped\n"
    "  --verbose  say every grab and release on standard error\n"
    "  --help     show this help\n"
    "  --version  show the version\n";

// How often a missing vr is looked for.
constexpr int reconnect_ms = 250;
// After a change, the table is read once it has been quiet this long (a
// load is a reset and many definitions), but never later than settle_most_ms
// after the first change.
constexpr int64_t settle_quiet_ms = 15;
constexpr int64_t settle_most_ms = 40;

volatile sig_atomic_t stop_requested = 0;

void request_stop(int) {
    stop_requested = 1;
}

[[nodiscard]] int64_t now_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

class StringOut final : public ConsoleOut {
public:
    void write_byte(uint8_t byte) override { text += static_cast<char>(byte); }
    std::string text;
};

[[nodiscard]] std::string key_name(uint16_t key) {
    StringOut out;
    print_key_name(out, key);
    return out.text;
}

void say(const std::string& message) {
    std::fprintf(stderr, "vrx: %s\n", message.c_str());
}

[[nodiscard]] int list(X11Keyboard& keyboard, VrWatch& vr, const std::string& path) {
    TriggerState state;
    if (!vr.connect(state)) {
        say("no vr answers at " + path);
        return 1;
    }
    if (!state.expanding) {
        std::printf("expansion is off (vr --off): nothing is grabbed\n");
    }
    for (const uint16_t trigger : grabbed_keys({state.triggers, true})) {
        const DesktopKeyboard::Grab grab = keyboard.describe(trigger);
        if (grab.taken) {
            std::printf("%s -> %s\n", key_name(trigger).c_str(), grab.key.c_str());
        } else {
            std::printf("%s skipped: %s\n", key_name(trigger).c_str(), grab.reason.c_str());
        }
    }
    return 0;
}

class Player {
public:
    Player(X11Keyboard& keyboard, std::string path, const sigset_t& during_wait)
        : keyboard_(keyboard), vr_(path), path_(std::move(path)), during_wait_(during_wait) {}

    int run() {
        while (stop_requested == 0) {
            if (!vr_.connected()) {
                connect();
            }
            pollfd polled[2] = {{keyboard_.fd(), POLLIN, 0}, {vr_.fd(), POLLIN, 0}};
            // The stop signals get through only while waiting here, so a
            // stop cannot slip in between the check above and the wait.
            const int wait = wait_ms();
            const timespec limit{wait / 1000, wait % 1000 * 1'000'000L};
            const int ready =
                ppoll(polled, vr_.connected() ? 2 : 1, wait < 0 ? nullptr : &limit, &during_wait_);
            if (ready < 0 && errno != EINTR) {
                say(std::string("poll: ") + std::strerror(errno));
                return 1;
            }
            if (vr_.connected() && (polled[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                changed();
            }
            if (settle_until_ >= 0 && now_ms() >= settle_until_) {
                settle_until_ = -1;
                TriggerState now;
                if (vr_.read(now)) {
                    apply(now);
                } else {
                    lost();
                }
            }
            // One trigger at a time: the keys after it belong to its macro's
            // wait, and the display's queue is empty when take() finds none.
            for (std::vector<uint16_t> next = keyboard_.take(); !next.empty();
                 next = keyboard_.take()) {
                play(next.front());
            }
        }
        apply(TriggerState{{}, false});
        return 0;
    }

private:
    [[nodiscard]] int wait_ms() const {
        int wait = keyboard_.wake_in_ms();
        const auto sooner = [&wait](int64_t ms) {
            ms = std::max<int64_t>(ms, 0);
            wait = wait < 0 ? static_cast<int>(ms) : std::min(wait, static_cast<int>(ms));
        };
        if (!vr_.connected()) {
            sooner(reconnect_ms);
        }
        if (settle_until_ >= 0) {
            sooner(settle_until_ - now_ms());
        }
        return wait;
    }

    void connect() {
        TriggerState now;
        if (vr_.connect(now)) {
            if (waiting_) {
                say("vr answers at " + path_);
            }
            waiting_ = false;
            apply(now);
        } else if (!waiting_) {
            say("waiting for vr at " + path_);
            waiting_ = true;
        }
    }

    void lost() {
        apply(TriggerState{{}, false});
        vr_.close();
        say("vr has gone away: every grab is released; waiting for it to come back");
        waiting_ = true;
    }

    void changed() {
        if (!vr_.take_change()) {
            lost();
            return;
        }
        const int64_t now = now_ms();
        if (settle_until_ < 0) {
            first_change_ = now;
        }
        settle_until_ = std::min(now + settle_quiet_ms, first_change_ + settle_most_ms);
    }

    void apply(const TriggerState& now) {
        const GrabChange change = grab_change(held_, now);
        for (const uint16_t trigger : change.release) {
            keyboard_.release(trigger);
        }
        for (const uint16_t trigger : change.take) {
            [[maybe_unused]] const DesktopKeyboard::Grab grab = keyboard_.grab(trigger);
        }
        held_ = now;
    }

    void play(uint16_t trigger) {
        TextBuffer text{};
        const uint16_t found = vr_.lookup(trigger, text);
        std::vector<KeyStroke> strokes;
        if (found == vr_channel::lookup_found) {
            KeyStroke planned[255];
            const uint16_t count = macro_strokes(text.bytes, planned);
            strokes.assign(planned, planned + count);
        }
        // A trigger whose macro is gone (the change is on its way) or
        // empty is swallowed all the same.
        keyboard_.type(trigger, strokes);
        if (found == vr_lookup_absent) {
            lost();
        }
    }

    X11Keyboard& keyboard_;
    VrWatch vr_;
    std::string path_;
    TriggerState held_{{}, false};
    bool waiting_ = false;
    int64_t settle_until_ = -1;
    int64_t first_change_ = 0;
    sigset_t during_wait_;
};

// Routes SIGTERM, SIGINT and SIGHUP to the loop and blocks them outside
// its wait; returns the signal mask for the wait.
sigset_t catch_signals() {
    return route_stop_signals(request_stop);
}

} // namespace

int main(int argc, char** argv) {
    bool listing = false;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage_text, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::puts("vrx (vorn kit) " KIT_VERSION);
            return 0;
        }
        if (arg == "--list") {
            listing = true;
        } else if (arg == "--verbose" || arg == "-v") {
            verbose = true;
        } else {
            say("unknown option " + arg + " (vrx --help tells the options)");
            return 1;
        }
    }
    std::string error;
    std::unique_ptr<X11Keyboard> keyboard = X11Keyboard::open(error);
    if (!keyboard) {
        say(error);
        return 1;
    }
    keyboard->set_verbose(verbose);
    const std::string path = vr_channel::socket_path();
    if (listing) {
        VrWatch vr(path);
        return list(*keyboard, vr, path);
    }
    const sigset_t during_wait = catch_signals();
    Player player(*keyboard, path, during_wait);
    return player.run();
}
