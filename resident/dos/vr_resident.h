#pragma once
#include <cstdint>

#include "resident/table.h"

// What the installer (the transient part of VR.COM) needs to know of the
// resident part. Everything declared here lies before __resident_end.
extern "C" {
extern const char vr_marker[];
// The handlers replaced: interrupts 16h, 09h, 08h and 1Bh, offset and
// segment.
extern uint16_t vr_old_vectors[8];
// The new handlers of interrupts 16h, 09h, 08h and 1Bh.
extern const uint8_t vr_isr[];
extern const uint8_t vr_int09[];
extern const uint8_t vr_int08[];
extern const uint8_t vr_int1b[];
extern uint8_t __resident_end[];
// The resident stack and the guard below it.
extern uint8_t vr_guard[];
extern uint8_t vr_stack_top[];
extern ResidentTable vr_table;
// The record key, as interrupt 16h function 00h reports it.
extern uint16_t vr_record_key;
}
