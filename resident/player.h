#pragma once
#include <cstdint>

#include "enhancer/enhancer.h"
#include "enhancer/record.h"
#include "resident/bios_data.h"
#include "resident/table.h"

// The macro player of the stand-in resident. It works on the BIOS
// keyboard buffer itself, below every reader: a trigger key that comes
// into the buffer while expansion is on is taken out again, and its macro
// text goes in instead, key by key as room allows. So every way a program
// reads the keyboard sees the macro's keys in order: interrupt 16h (whose
// own functions then give each key in their form, 00h dropping the keys
// only 10h gives), DOS, which may look at the buffer itself, and programs
// that read the buffer directly.
//
// The resident runs `pump` whenever it gets the chance: on each keyboard
// call, after the keyboard interrupt has stored a key, on each timer tick.
// A pump examines the keys that came in since the last one and tops the
// buffer up. Keys typed while a macro is fed in are held back and follow
// it, as many as the BIOS's own buffer holds; a key past those is refused,
// and the pump says how many it refused so that the resident can answer
// or beep as the BIOS does when its buffer is full. The table is searched
// with interrupts on; they are off only around each change of the buffer,
// which moves at most the buffer's few keys.
//
// The player touches the buffer only while its bounds are sane: start
// below end, at least two words, head and tail on words inside it.
// Otherwise it leaves every key where it is (a trigger is then just its
// key) until the bounds are sane again.
//
// A macro plays from the table itself (the resident has little room). The
// resident tells the player of every table call (`table_changed`), after
// which the text is found again by its trigger, never at an address from
// before the change. Emptying the table (80h), or a redefinition (83h) or
// removal (84h) of the very trigger that plays, stops the macro at once:
// its keys still in the buffer are taken out, and the keys typed after
// its trigger follow. Every other change (another key defined or removed,
// or 81h switching expansion off) lets it play on to its end: 81h applies
// to the triggers typed afterwards.

// The key code that the same key gives on the PC keyboard, for one text
// byte (not 00h, not FFh): Return 1C0Dh, Tab 0F09h, Backspace 0E08h, Esc
// 011Bh, 0Ah as 1C0Ah, other control characters with their letter's scan
// code, 7Fh as Ctrl-Backspace 0E7Fh, printable characters from the US
// layout, 80h and above with scan code 0 (an Alt-keypad entry).
[[nodiscard]] uint16_t text_byte_key(uint8_t byte);

// The key as function 00h of interrupt 16h reports it, which is how the
// table holds triggers: a grey cursor or editing key (character code E0h)
// with character code 00h, keypad "/" (E02Fh) as 352Fh, keypad Enter
// (E00Dh, E00Ah) as 1C0Dh and 1C0Ah. Every other key is left as it is.
[[nodiscard]] uint16_t key_00h_form(uint16_t key);

// What becomes of a key the user typed, as a watch over the keys decides
// before the player looks for a trigger: the player's as ever (it may be
// a trigger), a plain key for the program (never expanded), or taken out.
enum class KeyFate : uint8_t { as_ever, plain, swallowed };

// A watch that leaves every key to the player.
struct NoWatch {
    static KeyFate key(uint16_t) { return KeyFate::as_ever; }
};

// `Bios` reaches the BIOS keyboard buffer (bios_data.h). `Watch::key(key)`
// is told of every key the user typed, in order and in the form function
// 00h reports it, when the player comes to it (never of a macro's keys),
// with interrupts on; its answer is the key's KeyFate.
template <class Bios, class Watch = NoWatch> class MacroPlayer {
public:
    explicit constexpr MacroPlayer(const ResidentTable& table) : table_(table) {}

    // Brings the BIOS keyboard buffer up to date; see above. Never waits.
    // Returns with interrupts off, and the number of keys refused.
    uint8_t pump();

    // Ctrl-Break: the macro stops, its keys still in the buffer are taken
    // out, and the keys held back behind it are dropped, as the BIOS
    // empties its buffer for a break.
    void break_off();

    // The table has answered `answer` to function `function` with CX `cx`.
    void table_changed(uint8_t function, uint16_t cx, uint16_t answer);

    // Are keys of a macro still to be fed into the buffer?
    [[nodiscard]] bool playing() const { return playing_; }

private:
    // What the BIOS buffer of 16 words holds.
    static constexpr uint8_t held_capacity = 15;

    // Reads the buffer's bounds and pointers, and puts seen_ and first_
    // back within the keys in it (a reader may have taken keys past them);
    // false, touching nothing, when the bounds are not sane.
    [[nodiscard]] bool sync();
    [[nodiscard]] uint16_t next(uint16_t at) const;
    [[nodiscard]] uint16_t distance(uint16_t from, uint16_t to) const;
    [[nodiscard]] bool room() const;
    void remove_keys(uint16_t from, uint16_t to);
    void append(uint16_t key);
    void set_tail(uint16_t tail);
    void start(const uint8_t* text);
    void stop();
    // The macro text of `key` when expansion is on and it is a trigger (its
    // trigger goes to trigger_), or nullptr. Walks the table.
    [[nodiscard]] const uint8_t* trigger_text(uint16_t key);
    // The key of the element at the play cursor; the cursor moves on.
    [[nodiscard]] uint16_t next_key();

    const ResidentTable& table_;
    // The text that feeds, in the table, and the cursor in it.
    const uint8_t* text_ = nullptr;
    uint8_t at_ = 0;
    bool playing_ = false;
    uint16_t trigger_ = 0;
    // Buffer offsets: the first key not yet examined (every key before it
    // is one to hand out), the first of the playing macro's keys still in
    // the buffer, and the buffer's bounds and pointers as last read.
    uint16_t seen_ = 0;
    uint16_t first_ = 0;
    uint16_t start_ = 0;
    uint16_t end_ = 0;
    uint16_t head_ = 0;
    uint16_t tail_ = 0;
    // Keys typed while a macro feeds, oldest first.
    uint16_t held_[held_capacity] = {};
    uint8_t held_count_ = 0;
};

template <class Bios, class Watch> uint8_t MacroPlayer<Bios, Watch>::pump() {
    uint8_t refused = 0;
    for (;;) {
        Bios::hold_interrupts();
        if (!sync()) {
            return refused;
        }
        const uint16_t at = seen_;
        const bool arrived = at != tail_;
        const uint16_t key = arrived ? Bios::word(at) : held_[0];
        if (arrived && (playing_ || held_count_ != 0)) {
            // Typed while a macro feeds, or behind keys that wait for one
            // to end: its turn comes after them. Past the queue's room a
            // key is refused, as the BIOS refuses a key when its buffer is
            // full.
            remove_keys(at, next(at));
            if (held_count_ < held_capacity) {
                held_[held_count_++] = key;
            } else {
                ++refused;
            }
        } else if (!arrived && playing_ && room()) {
            append(next_key());
        } else if (arrived || (!playing_ && held_count_ != 0 && room())) {
            Bios::allow_interrupts();
            const uint16_t form = key_00h_form(key);
            const KeyFate fate = Watch::key(form);
            const uint8_t* text = fate == KeyFate::as_ever ? trigger_text(form) : nullptr;
            Bios::hold_interrupts();
            if (!sync()) {
                return refused;
            }
            // The key is still where it was, unless a reader nested in an
            // interrupt took it; a held key goes in only when nothing came
            // in meanwhile that would belong before it.
            if (seen_ == (arrived ? at : tail_)) {
                if (!arrived) {
                    --held_count_;
                    for (uint8_t i = 0; i < held_count_; ++i) {
                        held_[i] = held_[i + 1];
                    }
                }
                if (text != nullptr || fate == KeyFate::swallowed) {
                    if (arrived) {
                        remove_keys(at, next(at));
                    }
                    if (text != nullptr) {
                        start(text);
                    }
                } else if (arrived) {
                    seen_ = next(at);
                } else {
                    append(key);
                }
            }
        } else {
            // Interrupts stay off: the resident lets others in only once it
            // is no longer busy, so that a key stored meanwhile is examined
            // by the pump of that interrupt.
            return refused;
        }
        Bios::allow_interrupts();
    }
}

template <class Bios, class Watch> bool MacroPlayer<Bios, Watch>::sync() {
    start_ = Bios::word(bios_data::buffer_start);
    end_ = Bios::word(bios_data::buffer_end);
    head_ = Bios::word(bios_data::buffer_head);
    tail_ = Bios::word(bios_data::buffer_tail);
    // Stepping from head by words must reach tail and stay in the buffer.
    const auto size = static_cast<uint16_t>(end_ - start_);
    const auto head = static_cast<uint16_t>(head_ - start_);
    const auto tail = static_cast<uint16_t>(tail_ - start_);
    if (start_ >= end_ || size < 4 || head >= size || tail >= size || ((size | head | tail) & 1)) {
        return false;
    }
    if (seen_ < start_ || seen_ >= end_ || distance(head_, seen_) > distance(head_, tail_)) {
        seen_ = head_;
    }
    if (distance(head_, first_) > distance(head_, seen_)) {
        first_ = head_;
    }
    return true;
}

template <class Bios, class Watch> uint16_t MacroPlayer<Bios, Watch>::next(uint16_t at) const {
    at = static_cast<uint16_t>(at + 2);
    return at >= end_ ? start_ : at;
}

template <class Bios, class Watch>
uint16_t MacroPlayer<Bios, Watch>::distance(uint16_t from, uint16_t to) const {
    return static_cast<uint16_t>(to >= from ? to - from : to + (end_ - start_) - from);
}

template <class Bios, class Watch> bool MacroPlayer<Bios, Watch>::room() const {
    // An eighth of the buffer stays free for what the user types while a
    // macro feeds, so that the BIOS has room to store it (to be held back).
    const auto size = static_cast<uint16_t>(end_ - start_);
    return static_cast<uint16_t>(size - 2 - distance(head_, tail_)) > size / 8;
}

// Takes the keys from `from` up to `to` out of the buffer; the keys behind
// them move up.
template <class Bios, class Watch>
void MacroPlayer<Bios, Watch>::remove_keys(uint16_t from, uint16_t to) {
    for (; to != tail_; from = next(from), to = next(to)) {
        Bios::put_word(from, Bios::word(to));
    }
    set_tail(from);
}

template <class Bios, class Watch> void MacroPlayer<Bios, Watch>::append(uint16_t key) {
    Bios::put_word(tail_, key);
    set_tail(next(tail_));
    seen_ = tail_;
}

template <class Bios, class Watch> void MacroPlayer<Bios, Watch>::set_tail(uint16_t tail) {
    tail_ = tail;
    Bios::put_word(bios_data::buffer_tail, tail);
}

template <class Bios, class Watch> void MacroPlayer<Bios, Watch>::start(const uint8_t* text) {
    text_ = text;
    at_ = 0;
    playing_ = text[0] != text_terminator;
    first_ = seen_;
}

template <class Bios, class Watch> void MacroPlayer<Bios, Watch>::stop() {
    Bios::hold_interrupts();
    // The macro's keys no reader has taken yet lie from first_ to seen_.
    if (playing_ && sync()) {
        remove_keys(first_, seen_);
        seen_ = first_;
    }
    playing_ = false;
    Bios::allow_interrupts();
}

template <class Bios, class Watch> void MacroPlayer<Bios, Watch>::break_off() {
    stop();
    held_count_ = 0;
}

template <class Bios, class Watch>
void MacroPlayer<Bios, Watch>::table_changed(uint8_t function, uint16_t cx, uint16_t answer) {
    if (!playing_) {
        return;
    }
    const bool changed = (function == enh_fn_define || function == enh_fn_84) && answer == 0;
    if (function == enh_fn_reset || (changed && cx == trigger_)) {
        stop();
    } else if (changed) {
        // The text may have moved; it is found again by its trigger.
        text_ = table_.macro_text(trigger_);
    }
}

template <class Bios, class Watch>
const uint8_t* MacroPlayer<Bios, Watch>::trigger_text(uint16_t key) {
    if (!table_.expanding()) {
        return nullptr;
    }
    trigger_ = key;
    return table_.macro_text(trigger_);
}

template <class Bios, class Watch> uint16_t MacroPlayer<Bios, Watch>::next_key() {
    // The table holds well-formed texts only: every FFh has its scan code,
    // and the terminator comes within 256 bytes.
    const uint8_t byte = text_[at_];
    const bool pair = byte == text_pair_mark;
    const uint16_t key = pair ? static_cast<uint16_t>(text_[at_ + 1] << 8) : text_byte_key(byte);
    at_ = static_cast<uint8_t>(at_ + (pair ? 2 : 1));
    playing_ = text_[at_] != text_terminator;
    return key;
}
