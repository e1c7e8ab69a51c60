// TYPER: stays resident and types a list of keys into the BIOS keyboard
// buffer from its timer hook, below every handler of interrupt 16h, as the
// keyboard interrupt stores typed keys: for the programs that run after
// it, such as a COMMAND.COM prompt. It is never removed.
//
//   TYPER FILE [N]   FILE holds the key codes, 4 hexadecimal digits each,
//                    separated by blanks or line ends (at most 1024); a
//                    tick that finds the buffer empty types N of them (1)
#include <cstdint>

#include "platform/dos/command_line.h"
#include "platform/dos/dos.h"
#include "tests/dos/keyboard/bios_keys.h"

extern "C" {
extern uint16_t ty_old1c[2];
extern uint16_t ty_keys[1024];
extern uint16_t ty_count;
extern uint16_t ty_burst;
extern const uint8_t ty_isr1c[];
extern uint8_t __bss_end[];
}

namespace {

char text[8192];

[[nodiscard]] int usage() {
    dos::print("usage: TYPER FILE [1-9] (key codes of 4 hexadecimal digits)\r\n");
    return 2;
}

} // namespace

extern "C" int dos_main() {
    const CommandLine line("TYPER");
    if (line.argc() != 2 && line.argc() != 3) {
        return usage();
    }
    if (line.argc() == 3) {
        const char burst = line.argv()[2][0];
        if (burst < '1' || burst > '9' || line.argv()[2][1] != 0) {
            return usage();
        }
        ty_burst = static_cast<uint16_t>(burst - '0');
    }
    const int32_t handle = dos::open_read(line.argv()[1]);
    if (handle < 0) {
        return usage();
    }
    const int32_t length = dos::read_handle(static_cast<uint16_t>(handle), text, sizeof text - 1);
    dos::close_handle(static_cast<uint16_t>(handle));
    if (length < 0) {
        return usage();
    }
    text[length] = 0;
    for (char* at = text; *at != 0;) {
        while (*at == ' ' || *at == '\r' || *at == '\n') {
            ++at;
        }
        char* word = at;
        while (*at != 0 && *at != ' ' && *at != '\r' && *at != '\n') {
            ++at;
        }
        if (word == at) {
            break;
        }
        const char after = *at;
        *at = 0;
        const int32_t key = hex_word(word);
        if (key < 0 || ty_count == 1024) {
            return usage();
        }
        ty_keys[ty_count++] = static_cast<uint16_t>(key);
        *at = after;
    }
    const dos::FarPointer old = dos::get_vector(0x1c);
    ty_old1c[0] = old.offset;
    ty_old1c[1] = old.segment;
    dos::set_vector(
        0x1c, {static_cast<uint16_t>(reinterpret_cast<uintptr_t>(ty_isr1c)), dos::own_segment()});
    const auto paragraphs =
        static_cast<uint16_t>((reinterpret_cast<uintptr_t>(__bss_end) + 15) / 16);
    asm volatile("int $0x21" : : "a"(uint16_t{0x3100}), "d"(paragraphs) : "memory");
    __builtin_unreachable();
}
