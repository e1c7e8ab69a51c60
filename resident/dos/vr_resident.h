#pragma once
#include <cstdint>

#include "resident/table.h"

// What the installer (the transient part of VR.COM) needs to know of the
// resident part. Everything declared here lies before __resident_end.
extern "C" {
extern const char vr_marker[];
extern uint16_t vr_old_vector[2];
extern const uint8_t vr_isr[];
extern uint8_t __resident_end[];
// The resident stack and the guard below it, in the PSP.
extern uint8_t vr_guard[];
extern uint8_t vr_stack_top[];
extern ResidentTable vr_table;
}
