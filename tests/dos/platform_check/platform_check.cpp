// PLATCHK: drives VORN.COM's DOS platform layer on its own.
//
//   PLATCHK COPY FILE   reads FILE through DosFile in blocks of 100 bytes
//                       and writes every byte through DosConsole; status 3
//                       when FILE cannot be opened, 4 on a read error
//   PLATCHK WORDS ...   writes argv[0] and every word of the command line
//                       in brackets, one per line
#include <cstdint>

#include "platform/dos/command_line.h"
#include "platform/dos/vorn_platform.h"

namespace {

void write_text(ConsoleOut& console, const char* text) {
    for (; *text != 0; ++text) {
        console.write_byte(static_cast<uint8_t>(*text));
    }
}

[[nodiscard]] int copy(ConsoleOut& console, const char* name) {
    DosFile file;
    if (!file.open(name)) {
        return 3;
    }
    uint8_t block[100];
    for (;;) {
        const int16_t count = file.read(block, sizeof block);
        if (count == ByteSource::read_error) {
            file.close();
            return 4;
        }
        if (count == 0) {
            break;
        }
        for (int16_t i = 0; i < count; ++i) {
            console.write_byte(block[i]);
        }
    }
    file.close();
    return 0;
}

} // namespace

extern "C" int dos_main() {
    const CommandLine line("PLATCHK");
    DosConsole console;
    const char* mode = line.argc() > 1 ? line.argv()[1] : "";
    if (mode[0] == 'C' && line.argc() == 3) {
        return copy(console, line.argv()[2]);
    }
    if (mode[0] == 'W') {
        for (int i = 0; i < line.argc(); ++i) {
            write_text(console, "[");
            write_text(console, line.argv()[i]);
            write_text(console, "]\r\n");
        }
        return 0;
    }
    write_text(console, "usage: PLATCHK COPY FILE | WORDS ...\r\n");
    return 2;
}
