#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "platform/host/key_decoder.h"
#include "platform/resident_port.h"
#include "resident/record/recorder.h"

// vrterm's side of recording a macro at the keyboard: the keys the relay
// decodes go through the one recorder; what the user is shown goes to the
// terminal: a bell at the start and the end, and the terminal's title,
// which says what is being recorded and what became of it, and is given
// back (the title stack) at the next key after that.
class TermRecording {
public:
    // What the relay does with a key.
    enum class Verdict {
        expand_or_pass, // no recording: a trigger is expanded, any other key passes
        pass,           // to the child as it came, never expanded
        swallow,        // the record key or the trigger: the child never sees it
    };

    // `resident` takes a finished recording (function 83h); `utf8`: the
    // line in recorded.mac is UTF-8.
    TermRecording(ResidentPort& resident, bool utf8) : resident_(resident), utf8_(utf8) {}

    // The record key vr holds now (0000h: recording off).
    void set_record_key(uint16_t key, std::string& to_terminal);
    // Judges one key the user typed, `bytes` as the terminal sent them;
    // what the terminal is to show is appended to `to_terminal`.
    [[nodiscard]] Verdict key(const DecodedKey& key, std::span<const uint8_t> bytes,
                              std::string& to_terminal);
    [[nodiscard]] bool recording() const { return recorder_.state() != Recorder::State::idle; }
    // vrterm ends: the user's title back, and a recording under way is
    // dropped.
    void end(std::string& to_terminal);

private:
    void show(std::string& to_terminal, const std::string& title, bool bell);
    void store(std::string& to_terminal, const char* ended);

    ResidentPort& resident_;
    bool utf8_;
    Recorder recorder_;
    bool title_pushed_ = false; // the user's title is on the terminal's title stack
    bool notice_shown_ = false; // the title tells an outcome until the next key
};
