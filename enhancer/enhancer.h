#pragma once
#include <cstdint>

#include "platform/resident_port.h"

// The installation signature the resident answers to function 87h. It must
// differ from 87FFh, which a BIOS without the resident hands back, and 0.
inline constexpr uint16_t enh_signature = 0x5652;

// Every wrapper answers this without issuing its function when the resident
// enhancer does not answer the installation test.
inline constexpr uint16_t enh_absent = 0xFFFF;
// Function 85h's answer for a record number past the last record.
inline constexpr uint16_t enh_no_record = 0xFFFE;

// Function numbers of the resident interface (interrupt 16h, AH).
enum : uint8_t {
    enh_fn_reset = 0x80,
    enh_fn_81 = 0x81,
    enh_fn_82 = 0x82,
    enh_fn_define = 0x83,
    enh_fn_84 = 0x84,
    enh_fn_fetch = 0x85,
    enh_fn_table_size = 0x86,
    enh_fn_check = 0x87,
};

// Function 87h: the resident's installation signature (enh_signature when
// it is there).
[[nodiscard]] uint16_t enh_check(ResidentPort& port);
// Function 80h: empties the resident's macro table; the answer means nothing.
uint16_t enh_reset(ResidentPort& port);
// Function 81h, which the loader never calls.
uint16_t enh_fn81(ResidentPort& port);
// Function 82h, which the loader never calls.
uint16_t enh_fn82(ResidentPort& port);
// Function 83h: installs the record (trigger key, zero-terminated text);
// 0 when accepted, any other value when refused or absent.
[[nodiscard]] uint16_t enh_define(ResidentPort& port, uint16_t trigger, TextBuffer& text);
// Function 84h, which the loader never calls; CX and ES:DI as for 83h.
uint16_t enh_fn84(ResidentPort& port, uint16_t cx, TextBuffer& text);
// Function 85h: record `number` (from 0) into `text`; its trigger key, or
// enh_no_record past the last one.
[[nodiscard]] uint16_t enh_fetch(ResidentPort& port, uint16_t number, TextBuffer& text);
// Function 86h: the macro table's size in bytes; enh_absent when absent.
[[nodiscard]] uint16_t enh_table_size(ResidentPort& port);
// The table space the records hold, as the listing counts it
// (5 bytes a record and its text bytes), each record fetched into `scratch`.
[[nodiscard]] uint16_t enh_space_used(ResidentPort& port, TextBuffer& scratch);
