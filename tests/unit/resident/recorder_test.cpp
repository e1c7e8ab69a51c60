// Recording a macro at the keyboard: the record key, the trigger, the keys
// and the record key again, each key's fate and the record that results.
#include "resident/record/recorder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "keys/key_codes.h"
#include "loader/save.h"
#include "macrofile/load.h"
#include "tests/support/vorn_fakes.h"

namespace {

using Step = Recorder::Step;
using Bytes = std::vector<uint8_t>;

// Key codes hold the scan code in the high byte and the character in the low byte; key_h is scan
// 23h with 'h' (68h), and Alt = is scan 83h with character 00h.
constexpr uint16_t alt_equals = 0x8300;
constexpr uint16_t f6 = 0x4000;
constexpr uint16_t f7 = 0x4100;
constexpr uint16_t f12 = 0x8600;
constexpr uint16_t key_h = 0x2368;
constexpr uint16_t key_i = 0x1769;
constexpr uint16_t alt_x = 0x2D00;
constexpr uint16_t e_acute = 0x0082; // a character typed on a layout, PC byte 82h
// In a text FFh starts a two-byte reference, so a typed character FFh cannot be stored as itself.
constexpr uint16_t nbsp = 0x00FF;    // its PC byte would read as a pair's first byte

// A key read from the keyboard, or a character with no PC byte.
struct Press {
    uint16_t key;
    bool no_byte = false;
};
constexpr Press no_byte{0, true};

// keys and steps run in parallel, one expected step for each press, and after is the recorder's
// state once every press is made.
struct Case {
    const char* name;
    uint16_t record_key;
    std::vector<Press> keys;
    std::vector<Step> steps;
    Recorder::State after;
    uint16_t trigger; // checked when the last step stores
    Bytes text;       // likewise
};

// Traced examples: a key whose character byte is 00h is recorded as FFh followed by its scan code,
// so Up becomes FFh 48h and F7 becomes FFh 41h. With F12 as the record key, Alt = is an ordinary
// key and is recorded as FFh 83h. Esc cancels only while a trigger is awaited; once recording, it
// is recorded. A record key 12FFh is matched by 1200h, because FFh cannot stand as a character.
const Case cases[] = {
    {"hello and Return",
     alt_equals,
     {{alt_equals}, {f6}, {key_h}, {key_i}, {key_return}, {alt_equals}},
     {Step::armed, Step::started, Step::recorded, Step::recorded, Step::recorded, Step::stored},
     Recorder::State::idle,
     f6,
     {'h', 'i', 0x0D}},
    {"control keys become their bytes",
     alt_equals,
     {{alt_equals}, {f6}, {key_tab}, {key_backspace}, {key_esc}, {0x1E01}, {alt_equals}},
     {Step::armed, Step::started, Step::recorded, Step::recorded, Step::recorded, Step::recorded,
      Step::stored},
     Recorder::State::idle,
     f6,
     {0x09, 0x08, 0x1B, 0x01}},
    {"keys without a character become references",
     alt_equals,
     {{alt_equals}, {f6}, {key_up}, {alt_x}, {f7}, {key_ctrl_at}, {alt_equals}},
     {Step::armed, Step::started, Step::recorded, Step::recorded, Step::recorded, Step::recorded,
      Step::stored},
     Recorder::State::idle,
     f6,
     {0xFF, 0x48, 0xFF, 0x2D, 0xFF, 0x41, 0xFF, 0x03}},
    {"a character of the upper half is its PC byte",
     alt_equals,
     {{alt_equals}, {f6}, {e_acute}, {alt_equals}},
     {Step::armed, Step::started, Step::recorded, Step::stored},
     Recorder::State::idle,
     f6,
     {0x82}},
    {"a character as the trigger",
     alt_equals,
     {{alt_equals}, {key_h}, {key_i}, {alt_equals}},
     {Step::armed, Step::started, Step::recorded, Step::stored},
     Recorder::State::idle,
     key_h,
     {'i'}},
    {"nothing recorded stores an empty macro",
     alt_equals,
     {{alt_equals}, {f6}, {alt_equals}},
     {Step::armed, Step::started, Step::stored},
     Recorder::State::idle,
     f6,
     {}},
    {"Esc cancels in place of a trigger",
     alt_equals,
     {{alt_equals}, {key_esc}, {key_h}},
     {Step::armed, Step::cancelled, Step::passed},
     Recorder::State::idle,
     0,
     {}},
    {"the record key cancels in place of a trigger",
     alt_equals,
     {{alt_equals}, {alt_equals}, {f6}},
     {Step::armed, Step::cancelled, Step::passed},
     Recorder::State::idle,
     0,
     {}},
    {"a character with no PC byte cancels in place of a trigger",
     alt_equals,
     {{alt_equals}, no_byte},
     {Step::armed, Step::cancelled},
     Recorder::State::idle,
     0,
     {}},
    {"a character with no PC byte ends the recording unstored",
     alt_equals,
     {{alt_equals}, {f6}, {key_h}, no_byte, {key_i}},
     {Step::armed, Step::started, Step::recorded, Step::unrecordable, Step::passed},
     Recorder::State::idle,
     0,
     {}},
    {"the character FFh ends the recording unstored",
     alt_equals,
     {{alt_equals}, {f6}, {nbsp}},
     {Step::armed, Step::started, Step::unrecordable},
     Recorder::State::idle,
     0,
     {}},
    {"Esc while recording is recorded",
     alt_equals,
     {{alt_equals}, {f6}, {key_esc}},
     {Step::armed, Step::started, Step::recorded},
     Recorder::State::recording,
     0,
     {}},
    {"another record key",
     f12,
     {{alt_equals}, {f12}, {f6}, {alt_equals}, {f12}},
     {Step::passed, Step::armed, Step::started, Step::recorded, Step::stored},
     Recorder::State::idle,
     f6,
     {0xFF, 0x83}},
    {"recording off",
     no_record_key,
     {{alt_equals}, {f6}, {0x0000}},
     {Step::passed, Step::passed, Step::passed},
     Recorder::State::idle,
     0,
     {}},
    {"a record key with the character FFh is held as 00h",
     0x12FF,
     {{0x1200}, {f6}},
     {Step::armed, Step::started},
     Recorder::State::recording,
     0,
     {}},
};

// Each entry of cases becomes its own test, named from its description.
class RecorderCase : public ::testing::TestWithParam<Case> {};

TEST_P(RecorderCase, StepsAndRecord) {
    const Case& c = GetParam();
    Recorder recorder;
    recorder.set_record_key(c.record_key);
    ASSERT_EQ(c.keys.size(), c.steps.size());
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
        // Each press goes through exactly one of the two entry points, as a real key would.
        const Step step =
            c.keys[i].no_byte ? recorder.character_without_byte() : recorder.key(c.keys[i].key);
        EXPECT_EQ(static_cast<int>(step), static_cast<int>(c.steps[i])) << "key " << i;
    }
    EXPECT_EQ(static_cast<int>(recorder.state()), static_cast<int>(c.after));
    // Trigger and text are only checked when the last step stored a record; in the other cases
    // they are expected to stay unchanged.
    if (c.steps.back() == Step::stored) {
        EXPECT_EQ(recorder.trigger(), c.trigger);
        // The text is read up to length; the next check shows a 00h terminator right after it.
        const Bytes text(recorder.text().bytes, recorder.text().bytes + recorder.length());
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(recorder.text().bytes[recorder.length()], 0);
    }
}

// Test names may hold only letters, digits and underscores, so every other character of the
// description becomes '_'; "hello and Return" turns into hello_and_Return.
INSTANTIATE_TEST_SUITE_P(Recorder, RecorderCase, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c != '\0'; ++c) {
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             }
                             return name;
                         });

// Which keys the program gets: every key of the recording, never the
// record key or the trigger.
TEST(Recorder, ReachesProgram) {
    // The record key, a cancel, the trigger and the closing record key are swallowed; a passed
    // key, a recorded key, the key that fills the record and the unrecordable key all go on to the
    // program.
    EXPECT_FALSE(Recorder::reaches_program(Step::armed));
    EXPECT_FALSE(Recorder::reaches_program(Step::cancelled));
    EXPECT_FALSE(Recorder::reaches_program(Step::started));
    EXPECT_FALSE(Recorder::reaches_program(Step::stored));
    EXPECT_TRUE(Recorder::reaches_program(Step::passed));
    EXPECT_TRUE(Recorder::reaches_program(Step::recorded));
    EXPECT_TRUE(Recorder::reaches_program(Step::full));
    EXPECT_TRUE(Recorder::reaches_program(Step::unrecordable));
}

// A macro's own typed keys never start, end or join a recording.
TEST(Recorder, NeverFromAMacrosKeys) {
    // A key from KeySource::macro is passed on whatever the state: it neither arms nor ends a
    // recording, and it adds no bytes, so length stays 0.
    Recorder recorder;
    EXPECT_EQ(recorder.key(alt_equals, KeySource::macro), Step::passed);
    EXPECT_EQ(recorder.state(), Recorder::State::idle);
    ASSERT_EQ(recorder.key(alt_equals), Step::armed);
    ASSERT_EQ(recorder.key(f6), Step::started);
    EXPECT_EQ(recorder.key(key_h, KeySource::macro), Step::passed);
    EXPECT_EQ(recorder.key(alt_equals, KeySource::macro), Step::passed);
    EXPECT_EQ(recorder.length(), 0);
    EXPECT_EQ(recorder.key(alt_equals), Step::stored);
}

// At 255 bytes the recording ends and is stored; a reference that no
// longer fits ends it too, at 254, and is not recorded.
TEST(Recorder, FullAt255Bytes) {
    // 'h' takes one byte and fits as the 255th; Up needs two bytes, which would make 256, so it
    // ends the recording without being recorded.
    for (const uint16_t last : {key_h, key_up}) {
        Recorder recorder;
        ASSERT_EQ(recorder.key(alt_equals), Step::armed);
        ASSERT_EQ(recorder.key(f6), Step::started);
        // 254 bytes of 'i' leave exactly one byte free.
        for (int i = 0; i < 254; ++i) {
            ASSERT_EQ(recorder.key(key_i), Step::recorded) << i;
        }
        EXPECT_EQ(recorder.key(last), Step::full);
        EXPECT_EQ(recorder.state(), Recorder::State::idle);
        // For key_h the length is 254 + 1 = 255; for key_up it stays at 254, and the last byte is
        // still 'i'.
        EXPECT_EQ(recorder.length(), last == key_h ? 255 : 254);
        EXPECT_EQ(recorder.text().bytes[recorder.length() - 1], last == key_h ? 'h' : 'i');
        EXPECT_EQ(recorder.text().bytes[recorder.length()], 0);
    }
}

// A new record key ends nothing; switching recording off drops what is
// under way.
TEST(Recorder, RecordKeyChanges) {
    // Changing the record key while recording answers false and the recording goes on; switching
    // to no_record_key answers true and leaves the recorder idle.
    Recorder recorder;
    ASSERT_EQ(recorder.key(alt_equals), Step::armed);
    ASSERT_EQ(recorder.key(f6), Step::started);
    EXPECT_FALSE(recorder.set_record_key(f12));
    // After the change, Alt = is an ordinary key and is recorded.
    EXPECT_EQ(recorder.key(alt_equals), Step::recorded);
    EXPECT_TRUE(recorder.is_record_key(f12));
    EXPECT_FALSE(recorder.is_record_key(alt_equals));
    EXPECT_TRUE(recorder.set_record_key(no_record_key));
    EXPECT_EQ(recorder.state(), Recorder::State::idle);
    // no_record_key never counts as a record key, so no key press can arm the recorder.
    EXPECT_FALSE(recorder.is_record_key(no_record_key));
}

// A recording with every kind of key, written as vorn --save writes it and
// loaded back, is the same record.
TEST(Recorder, SavedAndLoadedBackIsTheSameRecord) {
    Recorder recorder;
    ASSERT_EQ(recorder.key(alt_equals), Step::armed);
    ASSERT_EQ(recorder.key(f6), Step::started);
    // The list mixes printable characters, among them the backslash, '<' and the double quote,
    // with control characters, upper-half PC bytes and keys stored as FFh pairs, so the round trip
    // passes through each way a text byte can be written.
    const uint16_t keys[] = {key_h,   0x2B5C,  0x333C,        0x2822,        key_return,
                             key_tab, key_esc, key_backspace, 0x1E01,        0x1C0A,
                             e_acute, 0x00E1,  key_up,        key_ctrl_left, alt_x,
                             f7,      0x8200,  key_ctrl_at,   0x0E7F};
    for (const uint16_t key : keys) {
        ASSERT_EQ(recorder.key(key), Step::recorded) << std::hex << key;
    }
    ASSERT_EQ(recorder.key(alt_equals), Step::stored);

    // line gathers the bytes save_macro_record writes; those bytes are then read back as the
    // contents of a macro file.
    vorn_test::FakeConsole line;
    ASSERT_TRUE(save_macro_record(line, recorder.trigger(), recorder.text()));
    vorn_test::MemorySource source(line.bytes);
    vorn_test::FakeConsole console;
    vorn_test::FakeResident resident{4096};
    // On failure the message shows the saved line and whatever the loader wrote to its console.
    ASSERT_EQ(load_macro_file("RECORDED.MAC", TableStart::kept, console, source, resident),
              LoadEnd::complete)
        << line.bytes << console.bytes;
    ASSERT_EQ(resident.records.size(), 1u) << line.bytes;
    EXPECT_EQ(resident.records[0].trigger, f6);
    const Bytes recorded(recorder.text().bytes, recorder.text().bytes + recorder.length());
    // The loaded text must match the recorded bytes exactly, pairs included.
    EXPECT_EQ(vorn_test::text_bytes(resident.records[0].text), recorded) << line.bytes;
}

} // namespace
