// FILLMEM: stays resident and takes all but N paragraphs of the memory
// block DOS gave it (the largest free one), so that the next program is
// loaded into a block of about N paragraphs.
//
//   FILLMEM N   N in decimal; prints "left N" and stays resident
//
// Status 1 (and nothing kept) when the block holds less than N paragraphs
// beyond FILLMEM itself.
#include <cstdint>

#include "platform/dos/command_line.h"
#include "platform/dos/dos.h"

extern "C" uint8_t __image_end[];

namespace {

[[nodiscard]] uint32_t number(const char* text) {
    uint32_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + static_cast<uint32_t>(*text - '0');
    }
    return value;
}

void free_environment() {
    constexpr uint16_t environment_at = 0x2c;
    const uint16_t psp = dos::own_segment();
    const uint16_t environment = dos::peek_word(psp, environment_at);
    if (environment != 0) {
        dos::free_block(environment);
        dos::poke_word(psp, environment_at, 0);
    }
}

} // namespace

extern "C" int dos_main() {
    const CommandLine line("FILLMEM");
    const uint32_t leave = line.argc() == 2 ? number(line.argv()[1]) : 0;
    const uint16_t psp = dos::own_segment();
    const uint32_t block = static_cast<uint16_t>(dos::peek_word(psp, 2) - psp);
    // Its own image and a stack of 512 bytes, and the header of the block
    // that is left.
    const uint32_t own = (reinterpret_cast<uintptr_t>(__image_end) + 512 + 15) / 16;
    if (leave == 0 || block < own + leave + 1) {
        dos::print("FILLMEM: cannot leave that much\r\n");
        return 1;
    }
    free_environment();
    const uint32_t keep = block - leave - 1;
    dos::print("left ");
    dos::print_number(leave);
    dos::print("\r\n");
    uint16_t ax = 0x3100;
    asm volatile("int $0x21" : "+a"(ax) : "d"(static_cast<uint16_t>(keep)) : "memory", "cc");
    return 0;
}
