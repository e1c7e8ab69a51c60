#pragma once
#include <cstdint>

#include "platform/resident_port.h"

// The stand-in resident enhancer's macro table, shared by the host daemon
// and the DOS TSR. Storage is the caller's: on DOS it sits behind the
// resident code, on the host it is a static array.
//
// Records lie back to back from the start of the storage, in table order,
// each one exactly as large as the loader's listing counts it:
//   2 bytes  record size (5 + text bytes), little-endian
//   2 bytes  trigger key, little-endian
//   n bytes  macro text, a scan-code pair counting 2
//   1 byte   the terminator 00h
class ResidentTable {
public:
    // Answers of function 83h when a record is refused (any non-zero value
    // is a refusal to the loader).
    static constexpr uint16_t refused_no_room = 0x0001;
    static constexpr uint16_t refused_malformed = 0x0002;
    static constexpr uint16_t refused_trigger = 0x0003;
    // Answer of function 84h for a trigger that is not held.
    static constexpr uint16_t not_held = 0x0001;

    // Starts an empty table of `size` bytes (1..65534) over `storage`.
    void init(uint8_t* storage, uint16_t size);
    // True for the functions the table answers: 80h to 87h.
    [[nodiscard]] static bool handles(uint8_t function);
    // Answers one call of functions 80h to 87h; returns AX.
    [[nodiscard]] uint16_t answer(uint8_t function, uint16_t cx, TextBuffer& buffer);

    // Is expansion switched on (function 82h) rather than off (81h)?
    [[nodiscard]] bool expanding() const { return expanding_; }
    // The zero-terminated macro text held for `trigger`, or nullptr.
    [[nodiscard]] const uint8_t* macro_text(uint16_t trigger) const;
    // Bytes in use, as the loader's listing counts them.
    [[nodiscard]] uint16_t used() const { return used_; }
    // Bytes free, and the end of the storage: the free space lies just
    // below it, where a caller may keep bytes until the table grows.
    [[nodiscard]] uint16_t free_space() const { return static_cast<uint16_t>(size_ - used_); }
    [[nodiscard]] uint8_t* end() const { return storage_ + size_; }

private:
    static constexpr uint16_t not_found = 0xFFFF;

    [[nodiscard]] uint16_t word_at(uint16_t offset) const;
    void put_word(uint16_t offset, uint16_t value);
    [[nodiscard]] uint16_t find(uint16_t trigger) const;
    [[nodiscard]] uint16_t define(uint16_t trigger, const TextBuffer& buffer);
    [[nodiscard]] uint16_t remove(uint16_t trigger);
    [[nodiscard]] uint16_t fetch(uint16_t index, TextBuffer& buffer);
    void move_tail(uint16_t from, uint16_t to);
    void forget_position() { fetched_index_ = fetched_at_ = 0; }

    uint8_t* storage_ = nullptr;
    uint16_t size_ = 0;
    uint16_t used_ = 0;
    bool expanding_ = true;
    // Where the last fetch found its record, so that fetching records in
    // order walks the table once: record fetched_index_ starts at
    // fetched_at_. Any change to the table starts over from record 0.
    uint16_t fetched_index_ = 0;
    uint16_t fetched_at_ = 0;
};
