#include <gtest/gtest.h>

#include <string_view>

#include "resident/term/cursor_key_mode.h"

namespace {

void feed(CursorKeyMode& mode, std::string_view output) {
    mode.scan({reinterpret_cast<const uint8_t*>(output.data()), output.size()});
}

TEST(CursorKeyMode, FollowsTheModeTheProgramSets) {
    const struct {
        std::string_view output;
        bool application;
    } cases[] = {
        {"", false},
        {"\033[?1h", true},
        {"\033[?1h\033[?1l", false},
        {"text\033[?1hmore", true},
        {"\033[?1049;1h", true}, // among other modes
        {"\033[?1;1049h", true},
        {"\033[?1h\033[?12;1l", false},
        {"\033[?12h", false}, // another mode that holds a 1
        {"\033[?10h", false},
        {"\033[1h", false},         // ANSI mode 1, not DEC's
        {"\033[?1h\033c", false},   // full reset
        {"\033[?1h\033[!p", false}, // soft reset
        {"\033[?1h\033[1 q", true}, // cursor shape: not a reset
        {"\033[?\r1h", true},       // a control character inside acts apart
        {"\033[?1\030h", false},    // CAN cancels the sequence
        {"\033[?\0331h", false},    // a new Esc starts over
        {"\033[?99999999999999991h", false},
        // Past the largest mode number nothing wraps round to mode 1.
        {"\033[?65537h", false},
        {"\033[?131073h", false},
        {"\033[?4294967297h", false},
        {"\033[?65537;1h", true}, // a mode out of range beside mode 1
        {"\033[?0001h", true},    // leading zeros: still mode 1
    };
    for (const auto& c : cases) {
        CursorKeyMode mode;
        feed(mode, c.output);
        EXPECT_EQ(mode.application(), c.application)
            << testing::PrintToString(std::string(c.output));
    }
}

TEST(CursorKeyMode, ASequenceSplitAcrossReadsCounts) {
    const std::string_view output = "ab\033[?1;25hcd";
    for (std::size_t cut = 0; cut <= output.size(); ++cut) {
        CursorKeyMode mode;
        feed(mode, output.substr(0, cut));
        feed(mode, output.substr(cut));
        EXPECT_TRUE(mode.application()) << "cut at " << cut;
    }
}

} // namespace
