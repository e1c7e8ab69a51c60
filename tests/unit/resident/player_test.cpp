#include "resident/player.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "resident/bios_data.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Keys = std::vector<uint16_t>;

Bytes text_of(const std::string& characters) {
    return Bytes(characters.begin(), characters.end());
}

// The BIOS data area the player works on, with the keyboard buffer where
// the BIOS keeps it: 16 words from 1Eh, one of them always free.
struct BiosData {
    static constexpr uint16_t start = 0x1E;
    static constexpr uint16_t end = 0x3E;
    uint8_t bytes[0x100] = {};
    bool held = false;
    // Runs once when the player next lets interrupts in: what an interrupt
    // does while the player walks the table.
    std::function<void()> interrupt;

    uint16_t word(uint16_t at) const {
        return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
    }
    void put(uint16_t at, uint16_t value) {
        bytes[at] = static_cast<uint8_t>(value);
        bytes[at + 1] = static_cast<uint8_t>(value >> 8);
    }
    static uint16_t next(uint16_t at) {
        return at + 2 == end ? start : static_cast<uint16_t>(at + 2);
    }
};

BiosData* bios = nullptr;

} // namespace

namespace {

struct FakeBios {
    static uint16_t word(uint16_t offset) { return bios->word(offset); }
    static void put_word(uint16_t offset, uint16_t value) {
        // Every change of the buffer happens with interrupts off.
        EXPECT_TRUE(bios->held) << "buffer written with interrupts on";
        bios->put(offset, value);
    }
    static void hold_interrupts() { bios->held = true; }
    static void allow_interrupts() {
        bios->held = false;
        if (bios->interrupt) {
            auto interrupt = std::move(bios->interrupt);
            bios->interrupt = nullptr;
            interrupt();
        }
    }
};

} // namespace

namespace {

// A watch whose answer for each key a test sets; it notes every key it is
// told of.
struct TestWatch {
    static std::map<uint16_t, KeyFate> fates;
    static std::vector<uint16_t> told;
    static KeyFate key(uint16_t key) {
        told.push_back(key);
        const auto fate = fates.find(key);
        return fate == fates.end() ? KeyFate::as_ever : fate->second;
    }
};
std::map<uint16_t, KeyFate> TestWatch::fates;
std::vector<uint16_t> TestWatch::told;

// The player over a table, with the BIOS keyboard buffer below it: keys a
// test types go into that buffer as the keyboard interrupt puts them there
// (after which the resident pumps, as its keyboard interrupt hook does),
// and come out as a reader takes them from the buffer.
class Keyboard {
public:
    Keyboard() : player_(table_) {
        TestWatch::fates.clear();
        TestWatch::told.clear();
        table_.init(storage_, sizeof storage_);
        bios = &bios_;
        bios_.put(bios_data::buffer_start, BiosData::start);
        bios_.put(bios_data::buffer_end, BiosData::end);
        bios_.put(bios_data::buffer_head, BiosData::start);
        bios_.put(bios_data::buffer_tail, BiosData::start);
    }
    ~Keyboard() { bios = nullptr; }

    // Stores keys as the BIOS does (a key that finds the buffer full is
    // lost), without the resident seeing them yet.
    void store(const Keys& keys) {
        for (const uint16_t key : keys) {
            const uint16_t tail = bios_.word(bios_data::buffer_tail);
            if (BiosData::next(tail) != bios_.word(bios_data::buffer_head)) {
                bios_.put(tail, key);
                bios_.put(bios_data::buffer_tail, BiosData::next(tail));
            }
        }
    }
    void type(const Keys& keys) {
        for (const uint16_t key : keys) {
            store({key});
            pump();
        }
    }
    // The keys the player refused.
    uint8_t pump() {
        const uint8_t refused = player_.pump();
        EXPECT_TRUE(bios_.held) << "interrupts let in before the resident is done";
        // The resident's return lets them in.
        bios_.held = false;
        return refused;
    }
    void break_off() {
        player_.break_off();
        EXPECT_FALSE(bios_.held) << "interrupts left off";
    }

    // A direct reader: the key at the head, without the resident.
    std::optional<uint16_t> take() {
        const uint16_t head = bios_.word(bios_data::buffer_head);
        if (head == bios_.word(bios_data::buffer_tail)) {
            return std::nullopt;
        }
        bios_.put(bios_data::buffer_head, BiosData::next(head));
        return bios_.word(head);
    }
    // A read through interrupt 16h: the resident pumps, then the BIOS takes.
    std::optional<uint16_t> read() {
        pump();
        return take();
    }
    Keys read_all() {
        Keys keys;
        while (auto key = read()) {
            keys.push_back(*key);
        }
        return keys;
    }
    // The keys in the buffer, head first.
    Keys buffer() const {
        Keys keys;
        for (uint16_t at = bios_.word(bios_data::buffer_head);
             at != bios_.word(bios_data::buffer_tail); at = BiosData::next(at)) {
            keys.push_back(bios_.word(at));
        }
        return keys;
    }

    uint16_t call_table(uint8_t function, uint16_t cx, const Bytes& text = {}) {
        TextBuffer buffer{};
        std::copy(text.begin(), text.end(), buffer.bytes);
        const uint16_t answer = table_.answer(function, cx, buffer);
        player_.table_changed(function, cx, answer);
        EXPECT_FALSE(bios_.held) << "interrupts left off";
        return answer;
    }
    void define(uint16_t trigger, const Bytes& text) {
        ASSERT_EQ(call_table(0x83, trigger, text), 0);
    }

    BiosData& bios_data() { return bios_; }

private:
    BiosData bios_;
    uint8_t storage_[4096];
    ResidentTable table_;
    MacroPlayer<FakeBios, TestWatch> player_;
};

constexpr uint16_t f1 = 0x3B00;
constexpr uint16_t f2 = 0x3C00;
constexpr uint16_t key_x = 0x2D78;
constexpr uint16_t key_y = 0x1579;
constexpr uint16_t key_a = 0x1E61;
constexpr uint16_t key_b = 0x3062;
constexpr uint16_t key_c = 0x2E63;

// The keys of a text of plain characters.
Keys keys_of(const std::string& characters) {
    Keys keys;
    for (const char c : characters) {
        keys.push_back(text_byte_key(static_cast<uint8_t>(c)));
    }
    return keys;
}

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

TEST(MacroPlayer, ATriggerInTheBufferBecomesItsMacro) {
    Keyboard keyboard;
    // Characters, Return, a line feed, pairs (a NUL pair among them) and
    // a high byte.
    keyboard.define(f1, {'d', 'i', 'r', '\r', '\n', 0xFF, 0x47, 0xFF, 0x00, 0x82});
    keyboard.type({key_x, f1, key_y});
    const Keys expected{key_x,  0x2064, 0x1769, 0x1372, 0x1C0D,
                        0x1C0A, 0x4700, 0x0000, 0x0082, key_y};
    // The buffer itself holds the macro, so a reader that takes keys from
    // it directly gets them as well as one that calls the BIOS.
    EXPECT_EQ(keyboard.buffer(), expected);
    EXPECT_EQ(keyboard.read_all(), expected);
}

TEST(MacroPlayer, AMacroLongerThanTheBufferIsFedAsRoomAllows) {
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
    // Two of the buffer's 15 places stay free for keys the user types.
    EXPECT_EQ(keyboard.buffer().size(), 13u);
    // A direct reader empties the buffer; the next pump (a timer tick)
    // fills it again.
    Keys keys;
    while (auto key = keyboard.take()) {
        keys.push_back(*key);
    }
    EXPECT_EQ(keys.size(), 13u);
    keyboard.pump();
    while (auto key = keyboard.read()) {
        keys.push_back(*key);
    }
    ASSERT_EQ(keys.size(), 129u);
    EXPECT_EQ(keys[0], 0x3B00);
    EXPECT_EQ(keys[126], 0x3B00 + 6 * 0x100);
    EXPECT_EQ(keys[127], 0x2C7A);
    EXPECT_EQ(keys[128], key_x);
}

TEST(MacroPlayer, KeysTypedWhileAMacroFeedsComeAfterIt) {
    Keyboard keyboard;
    keyboard.define(f1, text_of("abcdefghijklmnopqrstuvwxyz"));
    keyboard.define(f2, text_of("12"));
    keyboard.type({f1});
    ASSERT_EQ(keyboard.take(), key_a);
    // A trigger among them plays after the first macro, in its turn.
    keyboard.type({key_x, f2, key_y});
    EXPECT_EQ(keyboard.read_all(), [] {
        Keys keys = keys_of("bcdefghijklmnopqrstuvwxyz");
        keys.push_back(key_x);
        keys.push_back(0x0231);
        keys.push_back(0x0332);
        keys.push_back(key_y);
        return keys;
    }());
}

TEST(MacroPlayer, KeysOutOfAMacroAreNotExpandedAgain) {
    Keyboard keyboard;
    keyboard.define(f1, {'a', 0xFF, 0x3B, 0xFF, 0x3C});
    keyboard.define(f2, text_of("zz"));
    keyboard.type({f1});
    EXPECT_EQ(keyboard.read_all(), (Keys{key_a, f1, f2}));
}

TEST(MacroPlayer, AnEmptyMacroSwallowsItsTrigger) {
    Keyboard keyboard;
    keyboard.define(f1, {});
    keyboard.type({f1, f1, key_x});
    EXPECT_EQ(keyboard.buffer(), (Keys{key_x}));
}

TEST(MacroPlayer, ExpansionOffHandsTriggersOn) {
    Keyboard keyboard;
    keyboard.define(f1, text_of("a"));
    keyboard.call_table(0x81, 0);
    keyboard.type({f1});
    EXPECT_EQ(keyboard.read_all(), (Keys{f1}));
    keyboard.call_table(0x82, 0);
    keyboard.type({f1});
    EXPECT_EQ(keyboard.read_all(), (Keys{key_a}));
}

TEST(MacroPlayer, TriggersMatchTheKeyAsFunction00hReportsIt) {
    const struct {
        uint16_t typed;
        uint16_t trigger;
    } cases[] = {
        {0x48E0, 0x4800}, // grey Up
        {0xE02F, 0x352F}, // keypad "/"
        {0xE00D, 0x1C0D}, // keypad Enter
        {0xE00A, 0x1C0A}, // Ctrl and keypad Enter
        {0x4800, 0x4800},
    };
    for (const auto& c : cases) {
        Keyboard keyboard;
        keyboard.define(c.trigger, text_of("u"));
        keyboard.type({c.typed, 0x00E0});
        // 00E0h is a character typed on the keypad, not a grey key.
        EXPECT_EQ(keyboard.read_all(), (Keys{0x1675, 0x00E0})) << std::hex << c.typed;
    }
}

// A table change while F1's macro plays, with 3 of its keys read. The
// macro is longer than the buffer, so that part of it is still to feed.
TEST(MacroPlayer, AMacroUnderWayStopsOnlyWhenItsOwnRecordGoes) {
    Bytes unterminated(256, 'q');
    const std::string text = "abcdefghijklmnopqrstuvwxyz";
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
        {"83h makes the record before it shorter", 0x83, f2, text_of("z"), true},
        {"84h removes the record before it", 0x84, f2, {}, true},
        {"84h of a key not held", 0x84, 0x1E00, {}, true},
        {"81h switches expansion off", 0x81, 0, {}, true},
    };
    for (const auto& change : changes) {
        Keyboard keyboard;
        keyboard.define(f2, text_of("zzzz"));
        keyboard.define(f1, text_of(text));
        keyboard.type({f1, key_y});
        Keys got;
        for (int i = 0; i < 3; ++i) {
            got.push_back(keyboard.read().value_or(0));
        }
        keyboard.call_table(change.function, change.cx, change.text);
        for (const uint16_t key : keyboard.read_all()) {
            got.push_back(key);
        }
        // A stopped macro takes back its keys that no reader has taken.
        Keys expected = keys_of(change.plays_on ? text : "abc");
        expected.push_back(key_y);
        EXPECT_EQ(got, expected) << change.change;
    }
}

TEST(MacroPlayer, AKeyTypedWhileTheTableIsSearchedKeepsItsPlace) {
    Keyboard keyboard;
    keyboard.define(f1, text_of("ab"));
    // x arrives while the player looks up F1, y while it looks up x.
    keyboard.store({f1});
    keyboard.bios_data().interrupt = [&] {
        keyboard.store({key_x});
        keyboard.bios_data().interrupt = [&] { keyboard.store({key_y}); };
    };
    keyboard.pump();
    EXPECT_EQ(keyboard.read_all(), (Keys{key_a, key_b, key_x, key_y}));
}

TEST(MacroPlayer, AKeyANestedReaderTakesWhileTheTableIsSearchedIsLeftToIt) {
    Keyboard keyboard;
    keyboard.define(f1, text_of("ab"));
    keyboard.store({key_x, key_y});
    std::optional<uint16_t> nested;
    keyboard.bios_data().interrupt = [&] { nested = keyboard.take(); };
    keyboard.pump();
    EXPECT_EQ(nested, key_x);
    keyboard.type({f1});
    EXPECT_EQ(keyboard.read_all(), (Keys{key_y, key_a, key_b}));
}

TEST(MacroPlayer, ABufferElsewhereInTheDataAreaWorksAlike) {
    // Some BIOSes and programs move the buffer (40:80h, 40:82h); keys
    // examined before stay examined only while they lie within it.
    Keyboard keyboard;
    keyboard.define(f1, text_of("abc"));
    auto& data = keyboard.bios_data();
    data.put(bios_data::buffer_start, 0x40);
    data.put(bios_data::buffer_end, 0x48);
    data.put(bios_data::buffer_head, 0x46);
    data.put(bios_data::buffer_tail, 0x46);
    data.put(0x46, f1);
    data.put(bios_data::buffer_tail, 0x40);
    keyboard.pump();
    // Three slots of four hold keys: the macro fills them.
    EXPECT_EQ(data.word(0x46), key_a);
    EXPECT_EQ(data.word(0x40), key_b);
    EXPECT_EQ(data.word(0x42), key_c);
    EXPECT_EQ(data.word(bios_data::buffer_tail), 0x44);
}

TEST(MacroPlayer, KeysTypedWhileAMacroFeedsAreHeldAsTheBiosBufferHoldsThem) {
    Keyboard keyboard;
    keyboard.define(f1, text_of("abcdefghijklmnopqrstuvwxyz"));
    keyboard.type({f1});
    // The 16th key typed meanwhile is refused, as a full BIOS buffer
    // refuses one; the resident beeps or answers 05h with AL = 1.
    Keys typed;
    for (uint16_t i = 0; i < 16; ++i) {
        typed.push_back(static_cast<uint16_t>(0x1E41 + i));
        keyboard.store({typed.back()});
        EXPECT_EQ(keyboard.pump(), i < 15 ? 0 : 1) << i;
    }
    Keys expected = keys_of("abcdefghijklmnopqrstuvwxyz");
    expected.insert(expected.end(), typed.begin(), typed.begin() + 15);
    EXPECT_EQ(keyboard.read_all(), expected);
}

TEST(MacroPlayer, BoundsThatAreNotSaneLeaveEveryKeyWhereItIs) {
    const struct {
        const char* bounds;
        uint16_t start, end, head, tail;
    } cases[] = {
        {"start above end", 0x3E, 0x1E, 0x1E, 0x20}, {"start equal to end", 0x1E, 0x1E, 0x20, 0x22},
        {"a single word", 0x1E, 0x20, 0x1E, 0x20},   {"an odd size", 0x1E, 0x3D, 0x1E, 0x20},
        {"head outside", 0x1E, 0x3E, 0x40, 0x20},    {"tail between words", 0x1E, 0x3E, 0x1E, 0x21},
    };
    for (const auto& c : cases) {
        Keyboard keyboard;
        keyboard.define(f1, text_of("ab"));
        auto& data = keyboard.bios_data();
        const auto before = data;
        data.put(bios_data::buffer_start, c.start);
        data.put(bios_data::buffer_end, c.end);
        data.put(bios_data::buffer_head, c.head);
        data.put(bios_data::buffer_tail, c.tail);
        data.put(c.head, f1);
        const auto set = data;
        keyboard.pump();
        EXPECT_TRUE(std::equal(set.bytes, set.bytes + sizeof set.bytes, data.bytes)) << c.bounds;
        // Sane again: the trigger plays.
        std::copy(before.bytes, before.bytes + sizeof before.bytes, data.bytes);
        keyboard.type({f1});
        EXPECT_EQ(keyboard.read_all(), (Keys{key_a, key_b})) << c.bounds;
    }
}

TEST(MacroPlayer, CtrlBreakStopsTheMacroAndDropsTheKeysHeldBehindIt) {
    Keyboard keyboard;
    keyboard.define(f1, text_of("abcdefghijklmnopqrstuvwxyz"));
    keyboard.type({f1});
    ASSERT_EQ(keyboard.take(), key_a);
    keyboard.type({key_x});
    keyboard.break_off();
    EXPECT_EQ(keyboard.buffer(), Keys{});
    // Keys typed after the break come, and a trigger plays again.
    keyboard.type({key_y, f1});
    Keys expected{key_y};
    const Keys alphabet = keys_of("abcdefghijklmnopqrstuvwxyz");
    expected.insert(expected.end(), alphabet.begin(), alphabet.end());
    EXPECT_EQ(keyboard.read_all(), expected);
}

TEST(MacroPlayer, TheWatchDecidesTheFateOfEachKeyTheUserTyped) {
    Keyboard keyboard;
    keyboard.define(f1, text_of("ab"));
    keyboard.define(f2, text_of("c"));
    constexpr uint16_t grey_up = 0x48E0;
    TestWatch::fates[0x4800] = KeyFate::swallowed;
    TestWatch::fates[f2] = KeyFate::plain;
    keyboard.type({grey_up, f1, key_x});
    ASSERT_EQ(keyboard.take(), key_a);
    // Typed while F1 plays: held, then judged in turn.
    keyboard.type({f2, grey_up, key_y});
    // Swallowed: taken out; plain: the trigger reaches the program as it is.
    EXPECT_EQ(keyboard.read_all(), (Keys{key_b, key_x, f2, key_y}));
    // Told of the user's keys only, in the form function 00h gives them.
    EXPECT_EQ(TestWatch::told, (Keys{0x4800, f1, key_x, f2, 0x4800, key_y}));
}

} // namespace
