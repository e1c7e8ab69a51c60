#pragma once
#include <cstdint>

#include "enhancer/record_key.h"
#include "platform/resident_port.h"

// Recording a macro at the keyboard, the same in every player: the record
// key, then the trigger to define, then the keys (they reach the program
// as usual, and go into the recording), then the record key again. The
// player feeds every key it reads to key() and does what the answer says;
// the recording it stores is trigger() and text(), a record for function
// 83h.

// Where a key the player reads comes from. A macro's own typed keys never
// start, end or join a recording.
enum class KeySource : uint8_t { keyboard, macro };

// What one key becomes in a recording: a character its code page 437 byte
// (Return, Tab, Backspace and Esc included), a key without a character
// the pair FFh, scan code. `size` is 0 for a key no text can hold (the
// character FFh, which would read as a pair's first byte).
struct RecordedKey {
    uint8_t bytes[2];
    uint8_t size;
};
[[nodiscard]] RecordedKey recorded_form(uint16_t key);

class Recorder {
public:
    enum class State : uint8_t {
        idle,      // keys are the player's as ever
        choosing,  // the record key was pressed: the next key is the trigger
        recording, // keys go to the program and into the recording
    };
    // What became of a key, for the player.
    enum class Step : uint8_t {
        passed,       // idle: the key is the player's as ever (it may be a trigger)
        armed,        // the record key: the next key is the trigger (ring the bell)
        cancelled,    // Esc or the record key in place of a trigger (ring the bell)
        started,      // the trigger is chosen: show it; recording runs
        recorded,     // in the recording; to the program, never expanded
        stored,       // the record key ended the recording: store it (ring the bell)
        full,         // the recording is full (255 bytes): store it and ring the
                      // bell; the key goes to the program
        unrecordable, // a key no text holds: it goes to the program, and the
                      // recording ends unstored
    };

    // The record key from now on; no_record_key switches recording off,
    // and a recording under way is then dropped (answered true).
    bool set_record_key(uint16_t key);
    [[nodiscard]] uint16_t record_key() const { return record_key_; }
    [[nodiscard]] State state() const { return state_; }
    // Is `key` the record key (and so no trigger)? Never while recording
    // is off.
    [[nodiscard]] bool is_record_key(uint16_t key) const;

    // One key the player read.
    [[nodiscard]] Step key(uint16_t key, KeySource source = KeySource::keyboard);
    // A character with no code page 437 byte, read from the keyboard.
    [[nodiscard]] Step character_without_byte();
    // Drops whatever is under way, as if nothing had been pressed.
    void abandon() { state_ = State::idle; }

    // Does a key that came to `step` reach the program?
    [[nodiscard]] static bool reaches_program(Step step);

    // The trigger being recorded, as a record holds it (character FFh as
    // 00h).
    [[nodiscard]] uint16_t trigger() const { return trigger_; }
    // The recording so far, zero-terminated: the text of the record.
    [[nodiscard]] const TextBuffer& text() const { return text_; }
    [[nodiscard]] uint16_t length() const { return length_; }

private:
    [[nodiscard]] Step choose(uint16_t key);
    [[nodiscard]] Step record(uint16_t key);

    uint16_t record_key_ = default_record_key;
    State state_ = State::idle;
    uint16_t trigger_ = 0;
    uint16_t length_ = 0;
    TextBuffer text_{};
};
