#pragma once
#include <cstdint>

// The BIOS keyboard buffer as the macro player reaches it: words of the
// BIOS data area (segment 0040h) by their offset there. The player is
// given a class with these static functions, which whatever runs it
// supplies (VR.COM reads the real data area, the unit tests a copy of it):
//
//   uint16_t word(uint16_t offset);
//   void put_word(uint16_t offset, uint16_t value);
//   void hold_interrupts();   interrupts off around each change of the
//   void allow_interrupts();  buffer, so that the keyboard interrupt never
//                             stores a key into a half-moved one; on again
namespace bios_data {

// Where the buffer's pointers lie; each holds an offset in the data area.
// Keys are taken at the head and put in at the tail; the buffer runs from
// start up to (not including) end and is empty when head equals tail.
inline constexpr uint16_t buffer_head = 0x1A;
inline constexpr uint16_t buffer_tail = 0x1C;
inline constexpr uint16_t buffer_start = 0x80;
inline constexpr uint16_t buffer_end = 0x82;

} // namespace bios_data
