#include "enhancer/enhancer.h"

#include "enhancer/record.h"

namespace {

// ES:DI for the functions that take no buffer, and for the installation
// test, so that a resident answering 87h cannot touch a caller's text.
TextBuffer scratch;

// The installation test, then the function itself only when it passed.
uint16_t call_if_installed(ResidentPort& port, uint8_t function, uint16_t cx, TextBuffer& buffer) {
    if (enh_check(port) != enh_signature) {
        return enh_absent;
    }
    return port.call(function, cx, buffer);
}

} // namespace

uint16_t enh_check(ResidentPort& port) {
    return port.call(enh_fn_check, 0, scratch);
}

uint16_t enh_reset(ResidentPort& port) {
    return call_if_installed(port, enh_fn_reset, 0, scratch);
}

uint16_t enh_fn81(ResidentPort& port) {
    return call_if_installed(port, enh_fn_81, 0, scratch);
}

uint16_t enh_fn82(ResidentPort& port) {
    return call_if_installed(port, enh_fn_82, 0, scratch);
}

uint16_t enh_define(ResidentPort& port, uint16_t trigger, TextBuffer& text) {
    return call_if_installed(port, enh_fn_define, trigger, text);
}

uint16_t enh_fn84(ResidentPort& port, uint16_t cx, TextBuffer& text) {
    return call_if_installed(port, enh_fn_84, cx, text);
}

uint16_t enh_fetch(ResidentPort& port, uint16_t number, TextBuffer& text) {
    return call_if_installed(port, enh_fn_fetch, number, text);
}

uint16_t enh_table_size(ResidentPort& port) {
    return call_if_installed(port, enh_fn_table_size, 0, scratch);
}

uint16_t enh_space_used(ResidentPort& port, TextBuffer& scratch) {
    uint16_t used = 0;
    for (uint16_t number = 0; number != 0xFFFF; ++number) {
        if (enh_fetch(port, number, scratch) == enh_no_record) {
            break;
        }
        used = static_cast<uint16_t>(used + record_space(scratch));
    }
    return used;
}
