/*
 * Checks the enhancer wrappers through RecordingPort, a ResidentPort that records every call and
 * answers function 87h with check_answer and any other function f with 1000h + f. Each wrapper is
 * expected to call 87h first and, only when that returns enh_signature, to make its own call with
 * the right CX and return what that call gives. Any other answer must give FFFFh without a second
 * call; enh_check returns the 87h answer unchanged.
 */
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "enhancer/enhancer.h"

namespace {

// A port that answers each function with a set value and keeps every
// call: function, CX and which buffer ES:DI addressed.
class RecordingPort final : public ResidentPort {
public:
    struct Call {
        uint8_t function;
        uint16_t cx;
        const TextBuffer* buffer;
    };
    // Distinct results show which function produced the return value; enh_define, for example,
    // gets 1083h.
    uint16_t call(uint8_t function, uint16_t cx, TextBuffer& buffer) override {
        calls.push_back({function, cx, &buffer});
        if (function == 0x87) {
            return check_answer;
        }
        return static_cast<uint16_t>(0x1000 + function);
    }
    // Defaults to the signature, so a fresh port acts as though the resident is installed.
    uint16_t check_answer = enh_signature;
    std::vector<Call> calls;
};

struct WrapperCase {
    const char* name;
    uint8_t function;
    uint16_t cx;
    bool passes_buffer;
    // passes_buffer marks wrappers whose function call must address the caller's own buffer.
    std::function<uint16_t(ResidentPort&, TextBuffer&)> invoke;
};

const std::vector<WrapperCase>& wrapper_cases() {
    static const std::vector<WrapperCase> cases = {
        {"enh_reset", 0x80, 0, false, [](ResidentPort& p, TextBuffer&) { return enh_reset(p); }},
        {"enh_fn81", 0x81, 0, false, [](ResidentPort& p, TextBuffer&) { return enh_fn81(p); }},
        {"enh_fn82", 0x82, 0, false, [](ResidentPort& p, TextBuffer&) { return enh_fn82(p); }},
        {"enh_define", 0x83, 0x3B00, true,
         [](ResidentPort& p, TextBuffer& t) { return enh_define(p, 0x3B00, t); }},
        {"enh_fn84", 0x84, 0x1234, true,
         [](ResidentPort& p, TextBuffer& t) { return enh_fn84(p, 0x1234, t); }},
        {"enh_fetch", 0x85, 7, true,
         [](ResidentPort& p, TextBuffer& t) { return enh_fetch(p, 7, t); }},
        {"enh_table_size", 0x86, 0, false,
         [](ResidentPort& p, TextBuffer&) { return enh_table_size(p); }},
    };
    return cases;
}

} // namespace

TEST(EnhancerWrappers, InstalledResidentGetsTheTestThenTheFunction) {
    for (const WrapperCase& c : wrapper_cases()) {
        RecordingPort port;
        TextBuffer text{};
        EXPECT_EQ(c.invoke(port, text), 0x1000 + c.function) << c.name;
        ASSERT_EQ(port.calls.size(), 2u) << c.name;
        EXPECT_EQ(port.calls[0].function, 0x87) << c.name;
        // The 87h call must address some other buffer, so checking for the resident cannot change
        // the caller's text.
        EXPECT_NE(port.calls[0].buffer, &text) << c.name << ": the test must not touch the text";
        EXPECT_EQ(port.calls[1].function, c.function) << c.name;
        EXPECT_EQ(port.calls[1].cx, c.cx) << c.name;
        if (c.passes_buffer) {
            EXPECT_EQ(port.calls[1].buffer, &text) << c.name;
        }
    }
}

TEST(EnhancerWrappers, AnyOtherAnswerToTheTestGivesFFFFWithoutTheFunction) {
    // 87FFh is what a BIOS without the resident hands back unchanged.
    for (const uint16_t answer : {0x87FF, 0x0000, 0xFFFF, static_cast<int>(enh_signature) + 1}) {
        for (const WrapperCase& c : wrapper_cases()) {
            RecordingPort port;
            port.check_answer = answer;
            TextBuffer text{};
            EXPECT_EQ(c.invoke(port, text), 0xFFFF) << c.name << " answer " << answer;
            ASSERT_EQ(port.calls.size(), 1u) << c.name;
            EXPECT_EQ(port.calls[0].function, 0x87) << c.name;
        }
    }
}

TEST(EnhancerWrappers, CheckAnswersTheSignature) {
    RecordingPort port;
    EXPECT_EQ(enh_check(port), enh_signature);
    port.check_answer = 0x87FF;
    EXPECT_EQ(enh_check(port), 0x87FF);
    // Each enh_check makes exactly one 87h call and no other call.
    ASSERT_EQ(port.calls.size(), 2u);
    EXPECT_EQ(port.calls[1].function, 0x87);
}
