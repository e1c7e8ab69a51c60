#include "programs/vrway/recording.h"

#include <csignal>
#include <cstdio>

#include "resident/record/recorded_file.h"

namespace {

// How long the key after the record key is waited for.
constexpr int trigger_wait_ms = 10000;

void say(const std::string& message) {
    std::fprintf(stderr, "vrway: %s\n", message.c_str());
}

// Is a stop signal (blocked outside vrway's wait) pending?
[[nodiscard]] bool stopping() {
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, SIGTERM) == 1 || sigismember(&pending, SIGINT) == 1 ||
           sigismember(&pending, SIGHUP) == 1;
}

} // namespace

void VrwayRecording::set_record_key(uint16_t key) {
    if (recorder_.set_record_key(key)) {
        watch_.stop();
        say("recording switched off; the recording under way is dropped");
    }
}

void VrwayRecording::record_key_pressed(uint16_t key) {
    // The record key is swallowed as an empty macro would be.
    keyboard_.type(key, {});
    if (recording()) {
        // Every key pressed before it is read first.
        watch_.catch_up();
        keys_seen();
        if (recording()) {
            finish("");
        }
        return;
    }
    if (recorder_.key(key) == Recorder::Step::armed) {
        choose_trigger();
    }
}

// The key after the record key: the trigger to define.
void VrwayRecording::choose_trigger() {
    std::string error;
    if (!watch_.start(error)) {
        recorder_.abandon();
        say("recording cancelled: " + error);
        return;
    }
    say("record: press the key to define (Esc cancels)");
    WaylandKeyWatch::Press trigger{};
    if (!watch_.take_next_key(trigger_wait_ms, stopping, trigger)) {
        recorder_.abandon();
        watch_.stop();
        say("recording cancelled: no key to define");
        return;
    }
    const Recorder::Step step = trigger.key.kind == StrokeKey::Kind::key
                                    ? recorder_.key(trigger.key.key)
                                    : recorder_.character_without_byte();
    if (step != Recorder::Step::started) {
        watch_.stop();
        say("recording cancelled");
        return;
    }
    say("recording " + key_display(recorder_.trigger()) + " (" +
        key_display(recorder_.record_key()) + " ends)");
    // Keys typed right after the trigger may have been read with it.
    keys_seen();
}

void VrwayRecording::keys_seen() {
    for (const WaylandKeyWatch::Press& press : watch_.take()) {
        if (recording()) {
            feed(press);
        }
    }
}

void VrwayRecording::feed(const WaylandKeyWatch::Press& press) {
    switch (record_stroke(recorder_, press.key)) {
    case Recorder::Step::stored:
        finish("");
        break;
    case Recorder::Step::full:
        finish("255 bytes, the most a macro holds: ");
        break;
    case Recorder::Step::unrecordable:
        watch_.stop();
        say(key_display(recorder_.trigger()) +
            " not recorded: " + unrecordable_because(press.key, press.keysym));
        break;
    default:
        break;
    }
}

void VrwayRecording::finish(const char* how) {
    if (recording()) {
        recorder_.abandon();
    }
    watch_.stop();
    const StoredRecording stored =
        store_recording(resident_, recorder_.trigger(), recorder_.text(), utf8_);
    say(how + stored.words);
}
