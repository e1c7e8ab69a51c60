#include "resident/desktop/desktop_player.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <time.h>
#include <vector>

#include "channel/vr_channel.h"
#include "keys/key_strokes.h"
#include "lister/key_names.h"
#include "platform/host/monotonic_clock.h"
#include "resident/desktop/trigger_set.h"

namespace {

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

} // namespace

std::optional<int> read_player_options(const char* program, const char* usage, const char* version,
                                       int argc, char** argv, PlayerOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("%s (vorn kit) %s\n", program, version);
            return 0;
        }
        if (arg == "--list") {
            options.listing = true;
        } else if (arg == "--verbose" || arg == "-v") {
            options.verbose = true;
        } else {
            std::fprintf(stderr, "%s: unknown option %s (%s --help tells the options)\n", program,
                         arg.c_str(), program);
            return 1;
        }
    }
    return std::nullopt;
}

DesktopPlayer::DesktopPlayer(DesktopKeyboard& keyboard, std::string program,
                             std::string socket_path, const sigset_t& during_wait,
                             volatile sig_atomic_t& stop_requested, DesktopRecording* recording)
    : keyboard_(keyboard), program_(std::move(program)), vr_(socket_path),
      path_(std::move(socket_path)), during_wait_(during_wait), stop_requested_(stop_requested),
      recording_(recording) {}

void DesktopPlayer::say(const std::string& message) const {
    std::fprintf(stderr, "%s: %s\n", program_.c_str(), message.c_str());
}

int DesktopPlayer::list() {
    TriggerState state;
    if (!vr_.connect(state)) {
        say("no vr answers at " + path_);
        return 1;
    }
    if (!state.expanding) {
        std::printf("expansion is off (vr --off): nothing is grabbed\n");
    }
    for (const uint16_t trigger : grabbed_keys({state.triggers, true, no_record_key})) {
        const DesktopKeyboard::Grab grab = keyboard_.describe(trigger);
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

int DesktopPlayer::run() {
    while (stop_requested_ == 0 && !keyboard_.lost()) {
        if (!vr_.connected()) {
            connect();
        }
        pollfd polled[3] = {{keyboard_.fd(), POLLIN, 0},
                            {recording_ != nullptr ? recording_->fd() : -1, POLLIN, 0},
                            {vr_.fd(), POLLIN, 0}};
        // The stop signals get through only while waiting here, so a stop
        // cannot slip in between the check above and the wait.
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
        // wait, and the desktop's queue is empty when take() finds none.
        for (std::vector<uint16_t> next = keyboard_.take(); !next.empty();
             next = keyboard_.take()) {
            play(next.front());
        }
    }
    const bool desktop_lost = keyboard_.lost();
    if (desktop_lost) {
        say("the desktop has gone away; ending");
    }
    apply(TriggerState{{}, false, no_record_key});
    return desktop_lost ? 1 : 0;
}

int DesktopPlayer::wait_ms() const {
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

void DesktopPlayer::connect() {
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

void DesktopPlayer::lost() {
    // A connection vr ended (to make room in a flood, say) is made again at
    // once; the grabs stay while vr answers.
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
    say("vr has gone away: every trigger is given back; waiting for it to come back");
    waiting_ = true;
}

void DesktopPlayer::changed() {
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

// Grabs what `vr_holds`: while a recording runs, the record key alone, so
// that the triggers reach the windows and are recorded; no record key for a
// player that records nothing.
void DesktopPlayer::apply(const TriggerState& vr_holds) {
    latest_ = vr_holds;
    TriggerState now = vr_holds;
    if (recording_ != nullptr) {
        recording_->set_record_key(vr_holds.record_key);
        if (recording_->recording()) {
            now = TriggerState{{}, false, vr_holds.record_key};
        }
    } else {
        now.record_key = no_record_key;
    }
    const GrabChange change = grab_change(held_, now);
    for (const uint16_t trigger : change.release) {
        keyboard_.release(trigger);
    }
    for (const uint16_t trigger : change.take) {
        report(trigger, keyboard_.grab(trigger));
    }
    held_ = now;
}

// Keys seen while recording; a recording that ended gives the triggers back.
void DesktopPlayer::recorded() {
    recording_->keys_seen();
    if (!recording_->recording()) {
        apply(latest_);
    }
}

// Says once per trigger why it is not grabbed.
void DesktopPlayer::report(uint16_t trigger, const DesktopKeyboard::Grab& grab) {
    if (!grab.taken && reported_.insert(trigger).second) {
        say(key_name(trigger) + " is " + keyboard_.not_taken(grab));
    }
}

void DesktopPlayer::play(uint16_t trigger) {
    if (recording_ != nullptr && recording_->is_record_key(trigger)) {
        recording_->record_key_pressed(trigger);
        apply(latest_);
        return;
    }
    TextBuffer text{};
    const int64_t asked = now_ms();
    uint16_t found = vr_.lookup(trigger, text);
    if (found == vr_lookup_absent && now_ms() - asked < retry_within_ms) {
        // The query line was ended by vr a moment ago (not a vr that is
        // slow to answer): once more on a new one.
        found = vr_.lookup(trigger, text);
    }
    if (found == vr_channel::lookup_found) {
        KeyStroke planned[255];
        const uint16_t count = macro_strokes(text.bytes, planned);
        keyboard_.type(trigger, std::vector<KeyStroke>(planned, planned + count));
    } else {
        keyboard_.pass(trigger);
    }
    if (found == vr_lookup_absent) {
        lost();
    }
}
