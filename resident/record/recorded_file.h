#pragma once
#include <cstdint>
#include <string>

#include "keys/stroke_key.h"
#include "platform/resident_port.h"
#include "resident/record/recorder.h"

// Where the Linux players keep what was recorded at the keyboard, so that
// a restarted vr has it: one definition line per recording, in the form
// vorn --save writes, appended to recorded.mac, which the user units load
// after default.mac.

// $XDG_CONFIG_HOME/vorn/recorded.mac (an absolute XDG_CONFIG_HOME only),
// else $HOME/.config/vorn/recorded.mac; empty when neither is known.
[[nodiscard]] std::string recorded_file_path();

// Appends the definition line of (trigger, text) to `path`, bytes 80h-FFh
// as UTF-8 when `utf8`. The directory is made (0700) when missing and must
// be the user's own; the file is made 0600, and opened as the printer
// files are, never through a link another user could have planted.
// Returns what went wrong, in words that can follow "not saved: "; empty
// when the line is written.
[[nodiscard]] std::string append_recording(const std::string& path, uint16_t trigger,
                                           const TextBuffer& text, bool utf8);

// Does the user's locale (LC_ALL, else LC_CTYPE, else LANG) speak UTF-8?
// The lines of recorded.mac are written in it.
[[nodiscard]] bool locale_is_utf8();

// A key as the listing shows it: "<F6>", "<Alt =>".
[[nodiscard]] std::string key_display(uint16_t key);

// A character as the user reads it, with its code point: "中" (U+4E2D).
[[nodiscard]] std::string character_display(char32_t code);

// A desktop player's key seen while recording (its keysym, and what it is
// on a PC keyboard) given to `recorder`.
[[nodiscard]] Recorder::Step record_stroke(Recorder& recorder, const StrokeKey& key);
// Why the recording of `trigger` ended unstored at the key `key` (keysym
// `keysym`), in the words that follow "not recorded: ".
[[nodiscard]] std::string unrecordable_because(const StrokeKey& key, uint32_t keysym);

// A finished recording stored: defined in vr (function 83h), then appended
// to recorded.mac. `words` tells the user what became of it, in one line.
struct StoredRecording {
    bool defined = false;
    bool saved = false;
    std::string words;
};
[[nodiscard]] StoredRecording store_recording(ResidentPort& resident, uint16_t trigger,
                                              const TextBuffer& text, bool utf8);
