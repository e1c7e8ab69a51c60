/*
 * Turns the keys a player reads into a macro recording. key() drives a three-state machine from
 * idle, through choosing the trigger, to recording, and choose() and record() handle the last two
 * states. Each key is stored in the form recorded_form gives it and appended to a zero-terminated
 * TextBuffer whose length length_ tracks. Each Step answered tells the player what to do with the
 * key, and reaches_program says whether that key still goes to the program.
 */
#include "resident/record/recorder.h"

#include "enhancer/record.h"
#include "keys/key_codes.h"

RecordedKey recorded_form(uint16_t key) {
    const uint8_t character = char_of(key);
    if (key == key_ctrl_break || character == text_pair_mark) {
        return {{0, 0}, 0};
    }
    if (character == 0) {
        // A key with no character, such as a function key, becomes two bytes: the pair mark, then
        // its scan code.
        return {{text_pair_mark, scan_of(key)}, 2};
    }
    return {{character, 0}, 1};
}

bool Recorder::set_record_key(uint16_t key) {
    record_key_ = trigger_code(key);
    // Switching recording off while choosing or recording drops what was under way, and the true
    // answer tells the player so.
    if (record_key_ == no_record_key && state_ != State::idle) {
        state_ = State::idle;
        return true;
    }
    return false;
}

bool Recorder::is_record_key(uint16_t key) const {
    return record_key_ != no_record_key && trigger_code(key) == record_key_;
}

Recorder::Step Recorder::key(uint16_t key, KeySource source) {
    if (source == KeySource::macro) {
        return Step::passed;
    }
    switch (state_) {
    case State::idle:
        if (!is_record_key(key)) {
            return Step::passed;
        }
        state_ = State::choosing;
        return Step::armed;
    case State::choosing:
        return choose(key);
    case State::recording:
        return record(key);
    }
    return Step::passed;
}

Recorder::Step Recorder::character_without_byte() {
    switch (state_) {
    case State::idle:
        return Step::passed;
    case State::choosing:
        state_ = State::idle;
        return Step::cancelled;
    case State::recording:
        state_ = State::idle;
        return Step::unrecordable;
    }
    return Step::passed;
}

bool Recorder::reaches_program(Step step) {
    switch (step) {
    case Step::passed:
    case Step::recorded:
    case Step::full:
    case Step::unrecordable:
        return true;
    case Step::armed:
    case Step::cancelled:
    case Step::started:
    case Step::stored:
        return false;
    }
    return true;
}

// The key after the record key: Esc or the record key cancels, any other
// key the keyboard gives becomes the trigger.
Recorder::Step Recorder::choose(uint16_t key) {
    if (key == key_esc || is_record_key(key) || key == key_ctrl_break) {
        state_ = State::idle;
        return Step::cancelled;
    }
    trigger_ = trigger_code(key);
    length_ = 0;
    text_.bytes[0] = text_terminator;
    state_ = State::recording;
    return Step::started;
}

// A key while recording. A trigger is recorded as any key: the player
// does not expand it meanwhile.
Recorder::Step Recorder::record(uint16_t key) {
    if (is_record_key(key)) {
        state_ = State::idle;
        return Step::stored;
    }
    const RecordedKey form = recorded_form(key);
    if (form.size == 0) {
        state_ = State::idle;
        return Step::unrecordable;
    }
    // A key that no longer fits ends the recording as a full one would.
    if (length_ + form.size <= text_max_length) {
        for (uint8_t i = 0; i < form.size; ++i) {
            text_.bytes[length_++] = form.bytes[i];
        }
        text_.bytes[length_] = text_terminator;
        if (length_ < text_max_length) {
            return Step::recorded;
        }
    }
    state_ = State::idle;
    return Step::full;
}
