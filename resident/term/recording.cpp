/*
 * Turns the Recorder's steps into what the terminal shows while a macro is recorded at the
 * keyboard. show() sets the window title with OSC 2, pushing the user's title onto the terminal's
 * title stack first, and only once. A step that ends in an outcome also sets notice_shown_, so
 * key() pops the title back at the next key. store() hands the finished recording to
 * store_recording and shows its words.
 */
#include "resident/term/recording.h"

#include <cstdio>

#include "resident/record/recorded_file.h"

namespace {

constexpr char bell = '\a';
// xterm's title stack, which tmux and most terminals keep: push the
// title, and pop it back.
constexpr const char* push_title = "\033[22;2t";
constexpr const char* pop_title = "\033[23;2t";

// The character in `bytes` (UTF-8) as the user reads it, with its code
// point: "中" (U+4E2D). A sequence that is no character is a key the PC
// keyboard does not have.
[[nodiscard]] std::string named_character(std::span<const uint8_t> bytes) {
    if (bytes.empty() || bytes[0] < 0x80) {
        return "a key the PC keyboard does not have";
    }
    char32_t code = 0;
    // The lead byte gives the count of continuation bytes, and the mask keeps its payload bits.
    // For "中" (E4 B8 AD), extra is 2 and code starts as 4, then becomes 0x138, then 0x4E2D. A
    // truncated sequence stops at the span's end.
    const int extra = bytes[0] >= 0xF0 ? 3 : bytes[0] >= 0xE0 ? 2 : 1;
    code = bytes[0] & (0x3F >> extra);
    for (std::size_t i = 1; i < bytes.size() && i <= static_cast<std::size_t>(extra); ++i) {
        code = code << 6 | (bytes[i] & 0x3F);
    }
    return character_display(code) + ", which has no code page 437 byte";
}

} // namespace

void TermRecording::set_record_key(uint16_t key, std::string& to_terminal) {
    if (recorder_.set_record_key(key)) {
        show(to_terminal,
             "recording of " + key_display(recorder_.trigger()) +
                 " dropped: recording was switched off",
             true);
    }
}

void TermRecording::end(std::string& to_terminal) {
    recorder_.abandon();
    // Pops only what show pushed, so a terminal whose title was never changed gets no pop.
    if (title_pushed_) {
        to_terminal += pop_title;
        title_pushed_ = notice_shown_ = false;
    }
}

void TermRecording::show(std::string& to_terminal, const std::string& title, bool ring) {
    if (!title_pushed_) {
        to_terminal += push_title;
        title_pushed_ = true;
    }
    // OSC 2 sets the window title; BEL ends that sequence, so the bell for ring is a further byte
    // appended after it.
    to_terminal += "\033]2;vrterm: " + title + "\a";
    if (ring) {
        to_terminal += bell;
    }
}

void TermRecording::store(std::string& to_terminal, const char* ended) {
    const StoredRecording stored =
        store_recording(resident_, recorder_.trigger(), recorder_.text(), utf8_);
    show(to_terminal, std::string(ended) + stored.words, true);
    notice_shown_ = true;
}

TermRecording::Verdict TermRecording::key(const DecodedKey& key, std::span<const uint8_t> bytes,
                                          std::string& to_terminal) {
    if (notice_shown_) {
        // The outcome was on show until this key: the user's title again.
        to_terminal += pop_title;
        title_pushed_ = notice_shown_ = false;
    }
    // Paste marks, and pasted text outside a recording, never reach the recorder. Only key and
    // no_key kinds feed it; every other kind counts as passed.
    if (key.kind == KeyKind::paste_mark || (key.pasted && !recording())) {
        return Verdict::expand_or_pass;
    }
    Recorder::Step step = Recorder::Step::passed;
    if (key.kind == KeyKind::key) {
        step = recorder_.key(key.code);
    } else if (key.kind == KeyKind::no_key) {
        step = recorder_.character_without_byte();
    }
    switch (step) {
    case Recorder::Step::passed:
        return Verdict::expand_or_pass;
    case Recorder::Step::armed:
        show(to_terminal, "record: press the key to define (Esc cancels)", true);
        return Verdict::swallow;
    case Recorder::Step::cancelled:
        show(to_terminal, "recording cancelled", true);
        notice_shown_ = true;
        return Verdict::swallow;
    // Armed and started leave notice_shown_ unset, so their title stays up through the recording
    // until an outcome replaces it.
    case Recorder::Step::started:
        show(to_terminal,
             "recording " + key_display(recorder_.trigger()) + " (" +
                 key_display(recorder_.record_key()) + " ends)",
             false);
        return Verdict::swallow;
    case Recorder::Step::recorded:
        return Verdict::pass;
    case Recorder::Step::stored:
        store(to_terminal, "");
        return Verdict::swallow;
    // The key that filled the macro still passes to the child, unlike the key under stored, which
    // is swallowed.
    case Recorder::Step::full:
        store(to_terminal, "255 bytes, the most a macro holds: ");
        return Verdict::pass;
    case Recorder::Step::unrecordable:
        show(to_terminal,
             key_display(recorder_.trigger()) + " not recorded: " + named_character(bytes), true);
        notice_shown_ = true;
        return Verdict::pass;
    }
    return Verdict::expand_or_pass;
}
