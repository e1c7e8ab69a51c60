#include "programs/vrx/recording.h"

#include <X11/Xlib.h>
#include <csignal>
#include <cstdio>
#include <poll.h>

#include "resident/record/recorded_file.h"

namespace {

// How long the key after the record key is waited for.
constexpr int trigger_wait_ms = 10000;
// How long the keys before the record key may take to come through RECORD.
constexpr int catch_up_ms = 500;

void say(const std::string& message) {
    std::fprintf(stderr, "vrx: %s\n", message.c_str());
}

} // namespace

void VrxRecording::set_record_key(uint16_t key) {
    if (recorder_.set_record_key(key)) {
        watch_.stop();
        say("recording switched off; the recording under way is dropped");
        watch_.bell();
    }
}

void VrxRecording::record_key_pressed(uint16_t key) {
    // The record key is swallowed as an empty macro would be.
    keyboard_.type(key, {});
    if (record_key_owed_) {
        // RECORD showed this press first, and it ended the recording.
        record_key_owed_ = false;
        return;
    }
    if (recorder_.state() == Recorder::State::recording) {
        // Every key pressed before it comes through RECORD first, and the
        // record key itself ends the recording there.
        in_record_key_ = true;
        for (int waited = 0; recording() && waited < catch_up_ms; waited += 10) {
            keys_seen();
            pollfd polled{watch_.fd(), POLLIN, 0};
            poll(&polled, 1, 10);
        }
        in_record_key_ = false;
        if (recording()) {
            finish("");
        }
        return;
    }
    if (recorder_.key(key) != Recorder::Step::armed) {
        return;
    }
    say("record: press the key to define (Esc cancels)");
    watch_.bell();
    X11KeyWatch::Press trigger{};
    // A stop signal (blocked outside vrx's wait) ends the wait at once.
    const auto stopping = [] {
        sigset_t pending;
        sigpending(&pending);
        return sigismember(&pending, SIGTERM) == 1 || sigismember(&pending, SIGINT) == 1 ||
               sigismember(&pending, SIGHUP) == 1;
    };
    if (!watch_.start() || !watch_.take_next_key(trigger_wait_ms, stopping, trigger)) {
        recorder_.abandon();
        watch_.stop();
        say("recording cancelled: no key to define");
        watch_.bell();
        return;
    }
    const Recorder::Step step = trigger.key.kind == StrokeKey::Kind::key
                                    ? recorder_.key(trigger.key.key)
                                    : recorder_.character_without_byte();
    if (step != Recorder::Step::started) {
        watch_.stop();
        say("recording cancelled");
        watch_.bell();
        return;
    }
    started_at_ = trigger.time;
    say("recording " + key_display(recorder_.trigger()) + " (" +
        key_display(recorder_.record_key()) + " ends)");
}

void VrxRecording::keys_seen() {
    for (const X11KeyWatch::Press& press : watch_.take()) {
        // The trigger and what came before it were the grab's.
        if (recording() && press.time > started_at_) {
            feed(press);
        }
    }
}

void VrxRecording::feed(const X11KeyWatch::Press& press) {
    switch (record_stroke(recorder_, press.key)) {
    case Recorder::Step::stored:
        // The grab's report of this press is still to come, unless it is
        // the one being handled.
        record_key_owed_ = !in_record_key_;
        finish("");
        break;
    case Recorder::Step::full:
        finish("255 bytes, the most a macro holds: ");
        break;
    case Recorder::Step::unrecordable:
        watch_.stop();
        say(key_display(recorder_.trigger()) +
            " not recorded: " + unrecordable_because(press.key, press.keysym));
        watch_.bell();
        break;
    default:
        break;
    }
}

void VrxRecording::finish(const char* how) {
    if (recording()) {
        recorder_.abandon();
    }
    watch_.stop();
    const StoredRecording stored =
        store_recording(resident_, recorder_.trigger(), recorder_.text(), utf8_);
    say(how + stored.words);
    watch_.bell();
}
