#include "resident/table.h"

#include <cstring>

#include "enhancer/enhancer.h"
#include "enhancer/record.h"

namespace {

// A macro text is well formed when every FFh has its scan code after it
// and the terminator comes within the 256-byte buffer. Gives the number of
// text bytes before the terminator, or -1 when the text is not well formed.
[[nodiscard]] int16_t text_length(const TextBuffer& buffer) {
    uint16_t at = 0;
    while (at < sizeof buffer.bytes) {
        const uint8_t byte = buffer.bytes[at];
        if (byte == text_terminator) {
            return static_cast<int16_t>(at);
        }
        // The byte after FFh is a scan code, 00h included.
        at = static_cast<uint16_t>(at + (byte == text_pair_mark ? 2 : 1));
    }
    return -1;
}

} // namespace

void ResidentTable::init(uint8_t* storage, uint16_t size) {
    storage_ = storage;
    size_ = size;
    used_ = 0;
    expanding_ = true;
    forget_position();
}

bool ResidentTable::handles(uint8_t function) {
    return function >= enh_fn_reset && function <= enh_fn_check;
}

uint16_t ResidentTable::answer(uint8_t function, uint16_t cx, TextBuffer& buffer) {
    switch (function) {
    case enh_fn_reset:
        used_ = 0;
        forget_position();
        return 0;
    case enh_fn_81:
        expanding_ = false;
        return 0;
    case enh_fn_82:
        expanding_ = true;
        return 0;
    case enh_fn_define:
        return define(cx, buffer);
    case enh_fn_84:
        return remove(cx);
    case enh_fn_fetch:
        return fetch(cx, buffer);
    case enh_fn_table_size:
        return size_;
    case enh_fn_check:
        return enh_signature;
    default:
        // Not ours: handed back as a BIOS without the resident would.
        return static_cast<uint16_t>(function << 8 | 0xFF);
    }
}

const uint8_t* ResidentTable::macro_text(uint16_t trigger) const {
    const uint16_t at = find(trigger);
    return at == not_found ? nullptr : storage_ + at + 4;
}

uint16_t ResidentTable::word_at(uint16_t offset) const {
    return static_cast<uint16_t>(storage_[offset] | storage_[offset + 1] << 8);
}

void ResidentTable::put_word(uint16_t offset, uint16_t value) {
    storage_[offset] = static_cast<uint8_t>(value);
    storage_[offset + 1] = static_cast<uint8_t>(value >> 8);
}

uint16_t ResidentTable::find(uint16_t trigger) const {
    for (uint16_t at = 0; at < used_; at = static_cast<uint16_t>(at + word_at(at))) {
        if (word_at(at + 2) == trigger) {
            return at;
        }
    }
    return not_found;
}

// Moves every byte from `from` to the end of the used space so that it
// starts at `to`, in one block move; the regions may overlap either way.
void ResidentTable::move_tail(uint16_t from, uint16_t to) {
    std::memmove(storage_ + to, storage_ + from, static_cast<uint16_t>(used_ - from));
}

uint16_t ResidentTable::define(uint16_t trigger, const TextBuffer& buffer) {
    // FFFEh is what function 85h answers past the last record, so a record
    // with that trigger would hide itself and every record after it.
    if (trigger == enh_no_record) {
        return refused_trigger;
    }
    const int16_t length = text_length(buffer);
    if (length < 0) {
        return refused_malformed;
    }
    const uint16_t need = static_cast<uint16_t>(record_overhead + length);
    uint16_t at = find(trigger);
    // A record being replaced gives its own space back first.
    const uint16_t old_size = at == not_found ? 0 : word_at(at);
    const uint16_t free_space = static_cast<uint16_t>(size_ - used_ + old_size);
    if (need > free_space) {
        return refused_no_room;
    }
    if (at == not_found) {
        at = used_;
    } else if (need != old_size) {
        // A record of the same size is overwritten where it stands.
        move_tail(static_cast<uint16_t>(at + old_size), static_cast<uint16_t>(at + need));
        forget_position();
    }
    put_word(at, need);
    put_word(static_cast<uint16_t>(at + 2), trigger);
    std::memcpy(storage_ + at + 4, buffer.bytes, static_cast<uint16_t>(length + 1));
    used_ = static_cast<uint16_t>(used_ - old_size + need);
    return 0;
}

uint16_t ResidentTable::remove(uint16_t trigger) {
    const uint16_t at = find(trigger);
    if (at == not_found) {
        return not_held;
    }
    const uint16_t size = word_at(at);
    move_tail(static_cast<uint16_t>(at + size), at);
    used_ = static_cast<uint16_t>(used_ - size);
    forget_position();
    return 0;
}

uint16_t ResidentTable::fetch(uint16_t index, TextBuffer& buffer) {
    // The listing asks for 0, 1, 2 and on: each walk goes on from the last.
    uint16_t n = 0;
    uint16_t at = 0;
    if (index >= fetched_index_) {
        n = fetched_index_;
        at = fetched_at_;
    }
    for (; n < index && at < used_; ++n) {
        at = static_cast<uint16_t>(at + word_at(at));
    }
    if (at >= used_) {
        return enh_no_record;
    }
    fetched_index_ = index;
    fetched_at_ = at;
    // Text and terminator: the record size less its trigger and size words.
    const uint16_t text_bytes = static_cast<uint16_t>(word_at(at) - 4);
    for (uint16_t i = 0; i < text_bytes; ++i) {
        buffer.bytes[i] = storage_[at + 4 + i];
    }
    return word_at(at + 2);
}
