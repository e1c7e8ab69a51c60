// vrx: vr's macros in every X11 window. It grabs the table's trigger keys
// on the desktop and types a trigger's macro text into the focused window.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <set>
#include <string>
#include <time.h>
#include <vector>

#include "channel/vr_channel.h"
#include "channel/vr_watch.h"
#include "keys/key_strokes.h"
#include "lister/key_names.h"
#include "platform/host/stop_signals.h"
#include "platform/host/x11_key_watch.h"
#include "platform/host/x11_keyboard.h"
#include "programs/vrx/recording.h"
#include "resident/desktop/trigger_set.h"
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

// A lookup that failed this fast met a connection vr had just ended, and
// is asked again.
constexpr int64_t retry_within_ms = 100;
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
    for (const uint16_t trigger : grabbed_keys({state.triggers, true, no_record_key})) {
        const DesktopKeyboard::Grab grab = keyboard.describe(trigger);
        if (grab.taken) {
            std::printf("%s -> %s\n", key_name(trigger).c_str(), grab.key.c_str());
        } else if (grab.held) {
            std::printf("%s -> %s, not grabbed: %s\n", key_name(trigger).c_str(), grab.key.c_str(),
                        grab.reason.c_str());
        } else {
            std::printf("%s skipped: %s\n", key_name(trigger).c_str(), grab.reason.c_str());
        }
    }
    return 0;
}

class Player {
public:
    // `recording`: none where the display cannot show vrx the keys.
    Player(X11Keyboard& keyboard, std::string path, const sigset_t& during_wait, bool verbose,
           VrxRecording* recording)
        : keyboard_(keyboard), vr_(path), path_(std::move(path)), during_wait_(during_wait),
          verbose_(verbose), recording_(recording) {}

    int run() {
        while (stop_requested == 0) {
            if (!vr_.connected()) {
                connect();
            }
            pollfd polled[3] = {{keyboard_.fd(), POLLIN, 0},
                                {recording_ != nullptr ? recording_->fd() : -1, POLLIN, 0},
                                {vr_.fd(), POLLIN, 0}};
            // The stop signals get through only while waiting here, so a
            // stop cannot slip in between the check above and the wait.
            const int wait = wait_ms();
            const timespec limit{wait / 1000, wait % 1000 * 1'000'000L};
            const int ready =
                ppoll(polled, vr_.connected() ? 3 : 2, wait < 0 ? nullptr : &limit, &during_wait_);
            if (ready < 0 && errno != EINTR) {
                say(std::string("poll: ") + std::strerror(errno));
                return 1;
            }
            if (vr_.connected() && (polled[2].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                changed();
            }
            if ((polled[1].revents & POLLIN) != 0) {
                recorded();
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
        apply(TriggerState{{}, false, no_record_key});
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
        // A connection vr ended (to make room in a flood, say) is made
        // again at once; the grabs stay while vr answers.
        vr_.close();
        TriggerState now;
        if (vr_.connect(now)) {
            if (verbose_) {
                say("vr ended a connection; it is made again");
            }
            apply(now);
            return;
        }
        apply(TriggerState{{}, false, no_record_key});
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

    // Grabs what `now` holds: while a recording runs, the record key alone,
    // so that the triggers reach the windows and are recorded.
    void apply(const TriggerState& now) {
        latest_ = now;
        TriggerState grabbed = now;
        if (recording_ != nullptr) {
            recording_->set_record_key(now.record_key);
            if (recording_->recording()) {
                grabbed = TriggerState{{}, false, now.record_key};
            }
        } else {
            grabbed.record_key = no_record_key;
        }
        const GrabChange change = grab_change(held_, grabbed);
        for (const uint16_t trigger : change.release) {
            keyboard_.release(trigger);
        }
        for (const uint16_t trigger : change.take) {
            report(trigger, keyboard_.grab(trigger));
        }
        held_ = grabbed;
    }

    // Keys seen while recording; a recording that ended gives the triggers
    // back.
    void recorded() {
        recording_->keys_seen();
        if (!recording_->recording()) {
            apply(latest_);
        }
    }

    // Says once per trigger why it is not grabbed.
    void report(uint16_t trigger, const DesktopKeyboard::Grab& grab) {
        if (grab.taken || !reported_.insert(trigger).second) {
            return;
        }
        if (grab.held) {
            say(key_name(trigger) + " is held by another program; it stays with that program");
        } else {
            say(key_name(trigger) + " is skipped: " + grab.reason);
        }
    }

    void play(uint16_t trigger) {
        if (recording_ != nullptr && recording_->is_record_key(trigger)) {
            recording_->record_key_pressed(trigger);
            apply(latest_);
            return;
        }
        TextBuffer text{};
        const int64_t asked = now_ms();
        uint16_t found = vr_.lookup(trigger, text);
        if (found == vr_lookup_absent && now_ms() - asked < retry_within_ms) {
            // The query line was ended by vr a moment ago (not a vr that
            // is slow to answer): once more on a new one.
            found = vr_.lookup(trigger, text);
        }
        std::vector<KeyStroke> strokes;
        if (found == vr_channel::lookup_found) {
            KeyStroke planned[255];
            const uint16_t count = macro_strokes(text.bytes, planned);
            strokes.assign(planned, planned + count);
        } else {
            // A trigger whose macro is gone (a reload in progress, or
            // expansion off: the change is on its way) arrives as its key.
            strokes.push_back(key_stroke(trigger));
        }
        keyboard_.type(trigger, strokes);
        if (found == vr_lookup_absent) {
            lost();
        }
    }

    X11Keyboard& keyboard_;
    VrWatch vr_;
    std::string path_;
    TriggerState held_{{}, false, no_record_key};
    TriggerState latest_{{}, false, no_record_key}; // what vr holds, as last read
    std::set<uint16_t> reported_;
    bool waiting_ = false;
    int64_t settle_until_ = -1;
    int64_t first_change_ = 0;
    sigset_t during_wait_;
    bool verbose_;
    VrxRecording* recording_;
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
    long other = 0;
    if (!keyboard->claim(other)) {
        const char* display = std::getenv("DISPLAY");
        say(std::string("another vrx") +
            (other > 0 ? " (pid " + std::to_string(other) + ")" : std::string()) +
            " runs on display " + display + "; this one ends");
        return 1;
    }
    const sigset_t during_wait = catch_signals();
    std::unique_ptr<X11KeyWatch> watch = X11KeyWatch::open(error);
    std::unique_ptr<VrxRecording> recording;
    if (watch) {
        recording = std::make_unique<VrxRecording>(*keyboard, *watch, path, locale_is_utf8());
    } else {
        say(error);
    }
    Player player(*keyboard, path, during_wait, verbose, recording.get());
    return player.run();
}
