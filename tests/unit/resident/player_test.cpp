#include "resident/player.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Keys = std::vector<uint16_t>;

Bytes text_of(const std::string& characters) {
    return Bytes(characters.begin(), characters.end());
}

struct Answer {
    uint16_t ax;
    bool none;
};

// The player over a table, with a BIOS keyboard buffer below it: every
// key a test types goes into that buffer, as the keyboard interrupt would
// put it there, and the player reaches it only through the BIOS functions
// it asks for.
class Keyboard {
public:
    Keyboard() : player_(table_) { table_.init(storage_, sizeof storage_); }

    void type(const Keys& keys) { bios_.insert(bios_.end(), keys.begin(), keys.end()); }

    uint16_t call_table(uint8_t function, uint16_t cx, const Bytes& text = {}) {
        TextBuffer buffer{};
        std::copy(text.begin(), text.end(), buffer.bytes);
        const uint16_t answer = table_.answer(function, cx, buffer);
        player_.table_changed(function, cx, answer);
        return answer;
    }

    void define(uint16_t trigger, const Bytes& text) {
        ASSERT_EQ(call_table(0x83, trigger, text), 0);
    }

    // One call of keyboard function `function`; nothing when the BIOS would
    // wait for the user (its buffer is empty and a read was asked for).
    std::optional<Answer> call(uint8_t function) {
        uint8_t asked = MacroPlayer::nothing_asked;
        uint16_t ax = 0;
        bool none = false;
        for (int steps = 0; steps < 1000; ++steps) {
            const KeyStep step =
                player_.serve(static_cast<uint16_t>(asked << 8 | function), ax, none);
            if ((step & step_ask) == 0) {
                return Answer{step_ax(step), (step & step_none) != 0};
            }
            asked = static_cast<uint8_t>(step_ax(step) >> 8);
            if (asked == 0x01 || asked == 0x11) {
                none = bios_.empty();
                // The BIOS leaves AX as it was when no key waits.
                ax = none ? step_ax(step) : bios_.front();
            } else {
                EXPECT_TRUE(asked == 0x00 || asked == 0x10) << int(asked);
                if (bios_.empty()) {
                    return std::nullopt;
                }
                ax = bios_.front();
                bios_.pop_front();
            }
        }
        ADD_FAILURE() << "the player never answered";
        return std::nullopt;
    }

    // Every key function `function` hands out until the BIOS would wait.
    Keys read_all(uint8_t function = 0x00) {
        Keys keys;
        while (auto got = call(function)) {
            keys.push_back(got->ax);
        }
        return keys;
    }

    const std::deque<uint16_t>& bios() const { return bios_; }

    // One raw step of the player, for a BIOS answer the test makes up.
    KeyStep step(uint8_t function, uint8_t asked, uint16_t ax, bool none) {
        return player_.serve(static_cast<uint16_t>(asked << 8 | function), ax, none);
    }

private:
    uint8_t storage_[4096];
    ResidentTable table_;
    MacroPlayer player_;
    std::deque<uint16_t> bios_;
};

constexpr uint16_t f1 = 0x3B00;
constexpr uint16_t f2 = 0x3C00;
constexpr uint16_t key_x = 0x2D78;
constexpr uint16_t key_y = 0x1579;

TEST(TextByteKey, EveryKindOfByteGivesTheKeyThatTypesIt) {
    const struct {
        uint8_t byte;
        uint16_t key;
    } cases[] = {
        {'a', 0x1E61},  {'A', 0x1E41},  {'1', 0x0231},  {'!', 0x0221},  {' ', 0x3920},
        {'~', 0x297E},  {'/', 0x352F},  {'\r', 0x1C0D}, {'\t', 0x0F09}, {0x08, 0x0E08},
        {0x1B, 0x011B}, {'\n', 0x1C0A}, {0x01, 0x1E01}, {0x03, 0x2E03}, {0x1A, 0x2C1A},
        {0x1C, 0x2B1C}, {0x1F, 0x0C1F}, {0x7F, 0x0E7F}, {0x80, 0x0080}, {0xE0, 0x00E0},
        {0xFE, 0x00FE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text_byte_key(c.byte), c.key) << std::hex << int(c.byte);
    }
}

TEST(MacroPlayer, ReadsTypeTheMacroInsteadOfItsTrigger) {
    for (const uint8_t function : {uint8_t{0x00}, uint8_t{0x10}}) {
        Keyboard keyboard;
        // Characters, Return, a line feed, pairs (a NUL pair among them) and
        // a high byte.
        keyboard.define(f1, {'d', 'i', 'r', '\r', '\n', 0xFF, 0x47, 0xFF, 0x00, 0x82});
        keyboard.type({key_x, f1, key_y});
        EXPECT_EQ(keyboard.read_all(function), (Keys{key_x, 0x2064, 0x1769, 0x1372, 0x1C0D, 0x1C0A,
                                                     0x4700, 0x0000, 0x0082, key_y}))
            << int(function);
    }
}

TEST(MacroPlayer, PeekReportsTheMacrosFirstKeyAndLeavesIt) {
    for (const uint8_t function : {uint8_t{0x01}, uint8_t{0x11}}) {
        Keyboard keyboard;
        keyboard.define(f1, text_of("ab"));
        keyboard.type({f1, key_x});
        for (int i = 0; i < 2; ++i) {
            auto got = keyboard.call(function);
            ASSERT_TRUE(got);
            EXPECT_FALSE(got->none);
            EXPECT_EQ(got->ax, 0x1E61);
        }
        // The trigger has left the BIOS buffer; what followed it stays.
        EXPECT_EQ(keyboard.bios(), (std::deque<uint16_t>{key_x}));
        const uint8_t read = function & 0x10;
        EXPECT_EQ(keyboard.read_all(read), (Keys{0x1E61, 0x3062, key_x}));
        auto after = keyboard.call(function);
        ASSERT_TRUE(after);
        EXPECT_TRUE(after->none);
    }
}

TEST(MacroPlayer, KeysOutOfAMacroAreNotExpandedAgain) {
    Keyboard keyboard;
    keyboard.define(f1, {'a', 0xFF, 0x3B, 0xFF, 0x3C});
    keyboard.define(f2, text_of("zz"));
    keyboard.type({f1});
    EXPECT_EQ(keyboard.read_all(), (Keys{0x1E61, f1, f2}));
}

TEST(MacroPlayer, AnEmptyMacroSwallowsItsTrigger) {
    Keyboard keyboard;
    keyboard.define(f1, {});
    keyboard.type({f1, f1, key_x});
    EXPECT_EQ(keyboard.read_all(), (Keys{key_x}));

    // A peek takes it out too, and reports what comes after, or no key.
    keyboard.type({f1, key_y});
    auto got = keyboard.call(0x01);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->ax, key_y);
    EXPECT_EQ(keyboard.read_all(), (Keys{key_y}));
    keyboard.type({f1});
    got = keyboard.call(0x11);
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->none);
    EXPECT_TRUE(keyboard.bios().empty());
}

TEST(MacroPlayer, ExpansionOffHandsTriggersOn) {
    Keyboard keyboard;
    keyboard.define(f1, text_of("a"));
    keyboard.call_table(0x81, 0);
    keyboard.type({f1});
    EXPECT_EQ(keyboard.read_all(), (Keys{f1}));
    keyboard.call_table(0x82, 0);
    keyboard.type({f1});
    EXPECT_EQ(keyboard.read_all(), (Keys{0x1E61}));
}

TEST(MacroPlayer, AMacroUnderWayStopsOnlyWhenItsOwnRecordGoes) {
    Bytes unterminated(256, 'q');
    const struct {
        const char* change;
        uint8_t function;
        uint16_t cx;
        Bytes text;
        bool plays_on;
    } changes[] = {
        {"80h empties the table", 0x80, 0, {}, false},
        {"83h redefines the trigger", 0x83, f1, text_of("0123456789"), false},
        {"84h removes the trigger", 0x84, f1, {}, false},
        {"83h of the trigger, refused", 0x83, f1, unterminated, true},
        {"83h defines another key", 0x83, 0x1E00, text_of("q"), true},
        {"83h makes the record before it longer", 0x83, f2, text_of("0123456789"), true},
        {"84h removes the record before it", 0x84, f2, {}, true},
        {"84h of a key not held", 0x84, 0x1E00, {}, true},
        {"81h switches expansion off", 0x81, 0, {}, true},
    };
    for (const auto& change : changes) {
        Keyboard keyboard;
        keyboard.define(f2, text_of("zz"));
        keyboard.define(f1, text_of("abc"));
        keyboard.type({f1, key_y});
        auto first = keyboard.call(0x00);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->ax, 0x1E61);
        keyboard.call_table(change.function, change.cx, change.text);
        const Keys rest = change.plays_on ? Keys{0x3062, 0x2E63, key_y} : Keys{key_y};
        EXPECT_EQ(keyboard.read_all(), rest) << change.change;
    }
    // A peek after the macro stopped reports what comes next.
    Keyboard keyboard;
    keyboard.define(f1, text_of("abc"));
    keyboard.type({f1, key_y});
    ASSERT_TRUE(keyboard.call(0x01));
    keyboard.call_table(0x83, f1, text_of("x"));
    auto next = keyboard.call(0x01);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->ax, key_y);
    keyboard.type({f1});
    EXPECT_EQ(keyboard.read_all(), (Keys{key_y, 0x2D78}));
}

TEST(MacroPlayer, GreyKeysFromFunction10hMatchTheirTrigger) {
    Keyboard keyboard;
    keyboard.define(0x4800, text_of("u"));
    keyboard.type({0x48E0, 0x00E0});
    // 00E0h is a character typed on the keypad, not a grey key.
    EXPECT_EQ(keyboard.read_all(0x10), (Keys{0x1675, 0x00E0}));
}

TEST(MacroPlayer, TheLongestTextPlaysWhole) {
    Keyboard keyboard;
    Bytes text;
    for (int i = 0; i < 127; ++i) {
        text.push_back(0xFF);
        text.push_back(static_cast<uint8_t>(0x3B + i % 10));
    }
    text.push_back('z');
    ASSERT_EQ(text.size(), 255u);
    keyboard.define(f1, text);
    keyboard.type({f1, key_x});
    const Keys keys = keyboard.read_all();
    ASSERT_EQ(keys.size(), 129u);
    EXPECT_EQ(keys[0], 0x3B00);
    EXPECT_EQ(keys[126], 0x3B00 + 6 * 0x100);
    EXPECT_EQ(keys[127], 0x2C7A);
    EXPECT_EQ(keys[128], key_x);
}

TEST(MacroPlayer, AKeyReadWhileAMacroPlaysIsHandedOut) {
    // An outer read waits in the BIOS; a reader nested in an interrupt
    // peeks meanwhile and starts a macro; then the outer read gets the next
    // key the user types. That key is handed out, and the macro after it.
    Keyboard keyboard;
    keyboard.define(f1, text_of("ab"));
    const KeyStep outer = keyboard.step(0x00, MacroPlayer::nothing_asked, 0, false);
    ASSERT_EQ(outer, step_ask);
    keyboard.type({f1});
    auto nested = keyboard.call(0x01);
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->ax, 0x1E61);
    EXPECT_EQ(keyboard.step(0x00, 0x00, f1, false), f1);
    EXPECT_EQ(keyboard.read_all(), (Keys{0x1E61, 0x3062}));
}

} // namespace
