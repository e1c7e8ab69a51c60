#pragma once
#include <cstdint>

// What the installer (the transient part of VR.COM) needs to know of the
// resident part. Everything declared here lies before __resident_end.
extern "C" {
extern const char vr_marker[];
extern uint16_t vr_old_vector[2];
extern const uint8_t vr_isr[];
extern uint8_t __resident_end[];
// Starts the table, takes interrupt 16h and stays resident; never returns.
[[noreturn]] void vr_go_resident(uint32_t table_size, uint32_t paragraphs);
}
