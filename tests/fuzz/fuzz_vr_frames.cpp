// vr's frame handling on arbitrary byte streams, as a connection delivers
// them: two bytes of table size (little-endian), then request frames back
// to back (a last partial frame is never answered, as the daemon waits for
// the rest). Every answer is checked against the rules of the channel:
// functions outside 80h to 89h are refused, lookups answer 0, 1 or 2 with
// a well-formed text that matches the table, fetched texts are well
// formed, and the table never claims more than its size.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "channel/vr_channel.h"
#include "enhancer/enhancer.h"
#include "resident/host/frames.h"
#include "resident/table.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

// Bytes before the terminator of a well-formed text, or -1.
[[nodiscard]] int text_length(const uint8_t* text) {
    size_t at = 0;
    while (at < 256) {
        if (text[at] == 0) {
            return static_cast<int>(at);
        }
        at += text[at] == 0xFF ? 2 : 1;
    }
    return -1;
}

void check_lookup(const ResidentTable& table, uint16_t trigger, uint16_t ax, const uint8_t* text) {
    if (!table.expanding()) {
        FUZZ_CHECK(ax == vr_channel::lookup_off);
        return;
    }
    const uint8_t* held = table.macro_text(trigger);
    if (held == nullptr) {
        FUZZ_CHECK(ax == vr_channel::lookup_not_held);
        return;
    }
    FUZZ_CHECK(ax == vr_channel::lookup_found);
    const int length = text_length(text);
    FUZZ_CHECK(length >= 0);
    FUZZ_CHECK(std::memcmp(text, held, static_cast<size_t>(length) + 1) == 0);
    // Nothing of the request is handed back after the text.
    for (size_t i = static_cast<size_t>(length); i < 256; ++i) {
        FUZZ_CHECK(text[i] == 0);
    }
}

void check_answer(ResidentTable& table, const uint8_t* request, vr_frames::Outcome outcome,
                  const uint8_t* answer) {
    const uint8_t function = request[0];
    const bool known = function >= enh_fn_reset && function <= vr_channel::fn_last;
    FUZZ_CHECK(known == (outcome != vr_frames::Outcome::refused));
    FUZZ_CHECK((outcome == vr_frames::Outcome::answered_and_end) ==
               (function == vr_channel::fn_end));
    if (!known || outcome == vr_frames::Outcome::watching) {
        return;
    }
    const auto ax = static_cast<uint16_t>(answer[0] | answer[1] << 8);
    const auto cx = static_cast<uint16_t>(request[1] | request[2] << 8);
    if (function == vr_channel::fn_lookup) {
        check_lookup(table, cx, ax, answer + 2);
    } else if (function == enh_fn_fetch && ax != enh_no_record) {
        FUZZ_CHECK(text_length(answer + 2) >= 0);
    } else if (function == enh_fn_check) {
        FUZZ_CHECK(ax == enh_signature);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const auto table_size =
        std::clamp<uint16_t>(static_cast<uint16_t>(data[0] | data[1] << 8), 1, 65534);
    // Exactly the table's size, so that a write past it is caught.
    std::vector<uint8_t> storage(table_size);
    ResidentTable table;
    table.init(storage.data(), table_size);
    vr_frames::Changes changes;

    for (size_t at = 2; at + vr_channel::request_size <= size; at += vr_channel::request_size) {
        const uint8_t* request = data + at;
        std::vector<uint8_t> answer(vr_channel::answer_size, 0xA5);
        const vr_frames::Outcome outcome =
            vr_frames::answer_frame(table, changes, request, answer.data());
        if (outcome == vr_frames::Outcome::refused || outcome == vr_frames::Outcome::watching) {
            // Nothing written for a refused frame, nor yet for a watch.
            FUZZ_CHECK(std::all_of(answer.begin(), answer.end(),
                                   [](uint8_t byte) { return byte == 0xA5; }));
        }
        check_answer(table, request, outcome, answer.data());
        FUZZ_CHECK(table.used() <= table_size);
        if (outcome == vr_frames::Outcome::refused) {
            break; // the daemon closes the connection here
        }
    }
    return 0;
}
