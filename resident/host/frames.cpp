#include "resident/host/frames.h"

#include <cstring>

#include "channel/vr_channel.h"
#include "enhancer/enhancer.h"
#include "enhancer/record.h"

namespace vr_frames {

namespace {

// Function 88h: the text a macro player types for `trigger`, in one round
// trip. The buffer is cleared first, so that nothing of the request comes
// back as if it were text.
[[nodiscard]] uint16_t lookup(const ResidentTable& table, uint16_t trigger, TextBuffer& buffer) {
    std::memset(buffer.bytes, 0, sizeof buffer.bytes);
    if (!table.expanding()) {
        return vr_channel::lookup_off;
    }
    const uint8_t* text = table.macro_text(trigger);
    if (text == nullptr) {
        return vr_channel::lookup_not_held;
    }
    // The table holds well-formed texts only: the terminator comes within
    // 256 bytes, and the byte after FFh is a scan code even when it is 0.
    std::size_t at = 0;
    while (at < sizeof buffer.bytes && text[at] != 0) {
        const std::size_t element = text[at] == 0xFF ? 2 : 1;
        std::memcpy(buffer.bytes + at, text + at, element);
        at += element;
    }
    return vr_channel::lookup_found;
}

// Function 8Bh: the trigger keys of records `first` on, with the change
// count they belong to. Fetching records in order walks the table once.
[[nodiscard]] uint16_t triggers(ResidentTable& table, const Changes& changes, uint16_t first,
                                TextBuffer& buffer) {
    TextBuffer scratch{};
    uint16_t count = 0;
    while (count < vr_channel::triggers_per_answer) {
        const uint16_t key =
            table.answer(enh_fn_fetch, static_cast<uint16_t>(first + count), scratch);
        if (key == enh_no_record) {
            break;
        }
        buffer.bytes[4 + 2 * count] = static_cast<uint8_t>(key);
        buffer.bytes[5 + 2 * count] = static_cast<uint8_t>(key >> 8);
        ++count;
    }
    buffer.bytes[0] = static_cast<uint8_t>(changes.count);
    buffer.bytes[1] = static_cast<uint8_t>(changes.count >> 8);
    buffer.bytes[2] = table.expanding() ? 1 : 0;
    return count;
}

// The number of records, found as function 85h finds them.
[[nodiscard]] uint16_t record_count(ResidentTable& table) {
    TextBuffer scratch{};
    uint16_t count = 0;
    while (table.answer(enh_fn_fetch, count, scratch) != enh_no_record) {
        ++count;
    }
    return count;
}

// Function 8Ch: the record key, asked for or set. A key is held as a
// trigger is (character FFh as 00h).
[[nodiscard]] uint16_t record_key(Changes& changes, uint16_t cx) {
    if (cx != vr_channel::record_key_asked && trigger_code(cx) != changes.record_key) {
        changes.record_key = trigger_code(cx);
        ++changes.count;
    }
    return changes.record_key;
}

// Does answering `function` with `ax` change what a watcher keeps?
[[nodiscard]] bool changes_table(uint8_t function, uint16_t ax, bool was_expanding,
                                 bool expanding) {
    switch (function) {
    case enh_fn_reset:
        return true;
    case enh_fn_81:
    case enh_fn_82:
        return was_expanding != expanding;
    case enh_fn_define:
    case enh_fn_84:
        return ax == 0;
    default:
        return false;
    }
}

} // namespace

Outcome answer_frame(ResidentTable& table, Changes& changes, const uint8_t* request,
                     uint8_t* answer) {
    vr_channel::Request call = vr_channel::decode_request(request);
    uint16_t ax = 0;
    Outcome outcome = Outcome::answered;
    if (call.function == vr_channel::fn_lookup) {
        ax = lookup(table, call.cx, call.buffer);
    } else if (call.function == vr_channel::fn_end) {
        outcome = Outcome::answered_and_end;
    } else if (call.function == vr_channel::fn_watch) {
        if (call.cx == changes.count) {
            changes.watched_count = call.cx;
            return Outcome::watching;
        }
        answer_watch(table, changes, answer);
        return Outcome::answered;
    } else if (call.function == vr_channel::fn_triggers) {
        std::memset(call.buffer.bytes, 0, sizeof call.buffer.bytes);
        ax = triggers(table, changes, call.cx, call.buffer);
    } else if (call.function == vr_channel::fn_record_key) {
        ax = record_key(changes, call.cx);
    } else if (ResidentTable::handles(call.function)) {
        const bool was_expanding = table.expanding();
        ax = table.answer(call.function, call.cx, call.buffer);
        if (changes_table(call.function, ax, was_expanding, table.expanding())) {
            ++changes.count;
        }
    } else {
        return Outcome::refused;
    }
    vr_channel::encode_answer(ax, call.buffer, answer);
    return outcome;
}

void answer_watch(ResidentTable& table, const Changes& changes, uint8_t* answer) {
    TextBuffer state{};
    const uint16_t records = record_count(table);
    state.bytes[0] = table.expanding() ? 1 : 0;
    state.bytes[1] = static_cast<uint8_t>(records);
    state.bytes[2] = static_cast<uint8_t>(records >> 8);
    vr_channel::encode_answer(changes.count, state, answer);
}

} // namespace vr_frames
