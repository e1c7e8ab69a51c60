#include "platform/dos/vorn_platform.h"

#include "platform/dos/dos.h"

void DosConsole::write_byte(uint8_t byte) {
    if (byte == 0xff) {
        (void)dos::write_handle(1, &byte, 1);
        return;
    }
    dos::direct_output(byte);
}

bool DosFile::open(const char* name) {
    handle_ = dos::open_read(name);
    return handle_ >= 0;
}

int16_t DosFile::read(uint8_t* into, uint16_t capacity) {
    if (handle_ < 0) {
        return read_error;
    }
    // A count above 32767 would not fit the result.
    if (capacity > 0x7fff) {
        capacity = 0x7fff;
    }
    int32_t count = dos::read_handle(static_cast<uint16_t>(handle_), into, capacity);
    return count < 0 ? read_error : static_cast<int16_t>(count);
}

int32_t DosFile::read_block(const uint8_t*& block) {
    block = block_;
    return read(block_, block_size);
}

void DosFile::close() {
    if (handle_ >= 0) {
        dos::close_handle(static_cast<uint16_t>(handle_));
        handle_ = -1;
    }
}

uint16_t BiosResidentPort::call(uint8_t function, uint16_t cx, TextBuffer& buffer) {
    uint16_t ax = static_cast<uint16_t>(function << 8 | 0xff);
    // A resident is bound to keep only SS, SP and BP (and DS): DS and ES
    // are saved here, and DI may come back changed.
    uint8_t* di = buffer.bytes;
    asm volatile("pushw %%ds\n\t"
                 "pushw %%es\n\t"
                 "pushl %%ebp\n\t"
                 "pushw %%ds\n\t"
                 "popw %%es\n\t"
                 "int $0x16\n\t"
                 "popl %%ebp\n\t"
                 "popw %%es\n\t"
                 "popw %%ds"
                 : "+a"(ax), "+c"(cx), "+D"(di)
                 :
                 : "bx", "dx", "si", "memory", "cc");
    return ax;
}
