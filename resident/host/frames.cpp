#include "resident/host/frames.h"

#include <cstring>

#include "enhancer/enhancer.h"
#include "platform/host/vr_channel.h"

namespace vr_frames {

namespace {

// Function 88h: the text a macro player types for `trigger`, in one round
// trip. The buffer is cleared first, so that nothing of the request comes
// back as if it were text.
[[nodiscard]] uint16_t lookup(const ResidentTable& table, uint16_t trigger, TextBuffer& buffer) {
    std::memset(buffer.bytes, 0, sizeof buffer.bytes);
    if (!table.expanding()) {
        return vr_channel::lookup_off;
    }
    const uint8_t* text = table.macro_text(trigger);
    if (text == nullptr) {
        return vr_channel::lookup_not_held;
    }
    // The table holds well-formed texts only: the terminator comes within
    // 256 bytes, and the byte after FFh is a scan code even when it is 0.
    std::size_t at = 0;
    while (at < sizeof buffer.bytes && text[at] != 0) {
        const std::size_t element = text[at] == 0xFF ? 2 : 1;
        std::memcpy(buffer.bytes + at, text + at, element);
        at += element;
    }
    return vr_channel::lookup_found;
}

} // namespace

Outcome answer_frame(ResidentTable& table, const uint8_t* request, uint8_t* answer) {
    vr_channel::Request call = vr_channel::decode_request(request);
    uint16_t ax = 0;
    Outcome outcome = Outcome::answered;
    if (call.function == vr_channel::fn_lookup) {
        ax = lookup(table, call.cx, call.buffer);
    } else if (call.function == vr_channel::fn_end) {
        outcome = Outcome::answered_and_end;
    } else if (ResidentTable::handles(call.function)) {
        ax = table.answer(call.function, call.cx, call.buffer);
    } else {
        return Outcome::refused;
    }
    vr_channel::encode_answer(ax, call.buffer, answer);
    return outcome;
}

} // namespace vr_frames
