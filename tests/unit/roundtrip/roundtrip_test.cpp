// A listing is a macro file: a table listed and the listing loaded back
// gives the same table. The exceptions are those the listing's own form
// makes: the byte 0Ah comes back as 0Dh, a "<" in a text is listed as it
// is and then opens a key reference, and a scan-code pair without a
// display name is listed as "<>", which does not load. A saved table
// (vorn --save) has no exceptions: it loads back byte for byte.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lister/listing.h"
#include "loader/save.h"
#include "macrofile/load.h"
#include "tests/support/vorn_fakes.h"

using vorn_test::FakeConsole;
using vorn_test::FakeResident;
using vorn_test::make_record;
using vorn_test::MemorySource;
using vorn_test::text_bytes;

namespace {

using Bytes = std::vector<uint8_t>;

struct Loaded {
    int status;
    std::string output;
    FakeResident resident{65534};
};

// Loads `file` into an empty resident, reading it `chunk` bytes at a time.
Loaded load(const std::string& file, size_t chunk = 512) {
    Loaded loaded;
    MemorySource source(file);
    source.chunk = chunk;
    FakeConsole console;
    loaded.status = 1;
    if (load_macro_file("LISTING.MAC", TableStart::kept, console, source, loaded.resident) ==
        LoadEnd::complete) {
        list_macro_table(console, loaded.resident);
        loaded.status = 0;
    }
    loaded.output = console.bytes;
    return loaded;
}

std::string listing_of(FakeResident& resident) {
    FakeConsole console;
    list_macro_table(console, resident);
    return console.bytes;
}

// The key code a macro file gives for the key reference `reference`.
uint16_t key_of(const std::string& reference) {
    Loaded loaded = load(reference + "=\"\"\n");
    EXPECT_EQ(loaded.status, 0) << reference << loaded.output;
    EXPECT_EQ(loaded.resident.records.size(), 1u) << reference;
    return loaded.resident.records.empty() ? 0 : loaded.resident.records[0].trigger;
}

// Every key reference of the macro file language in its usual spelling:
// single characters, names, and the F, KP, ^, ALT and SHIFT forms.
std::vector<std::string> key_references() {
    std::vector<std::string> references;
    for (int c = 0x21; c <= 0x7E; ++c) {
        if (c != '>') {
            references.push_back(std::string("<") + static_cast<char>(c) + ">");
        }
    }
    for (const char* name :
         {"TAB",        "RETURN",    "ESC",    "BACKSPACE", "HOME",  "UP",    "PGUP",
          "LEFT",       "RIGHT",     "END",    "DOWN",      "PGDN",  "INS",   "DEL",
          "^PRTSC",     "^LEFT",     "^RIGHT", "^END",      "^PGDN", "^HOME", "^PGUP",
          "^BACKSPACE", "SHIFT TAB", "ALT -",  "ALT ="}) {
        references.push_back(std::string("<") + name + ">");
    }
    for (int n = 1; n <= 10; ++n) {
        for (const char* prefix : {"F", "^F", "ALT F", "SHIFT F"}) {
            references.push_back("<" + std::string(prefix) + std::to_string(n) + ">");
        }
    }
    for (const char* keypad : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "+", "-", "."}) {
        references.push_back(std::string("<KP") + keypad + ">");
    }
    for (int c = '@'; c <= '_'; ++c) {
        references.push_back(std::string("<^") + static_cast<char>(c) + ">");
    }
    for (int c = 'A'; c <= 'Z'; ++c) {
        references.push_back(std::string("<ALT ") + static_cast<char>(c) + ">");
    }
    for (int c = '0'; c <= '9'; ++c) {
        references.push_back(std::string("<ALT ") + static_cast<char>(c) + ">");
    }
    return references;
}

// The trigger keys those references give, each once.
const std::vector<uint16_t>& trigger_keys() {
    static const std::vector<uint16_t> keys = [] {
        std::vector<uint16_t> found;
        for (const std::string& reference : key_references()) {
            const uint16_t key = key_of(reference);
            if (std::find(found.begin(), found.end(), key) == found.end()) {
                found.push_back(key);
            }
        }
        return found;
    }();
    return keys;
}

// Scan codes that have a display name, so that a scan-code pair lists as
// a key reference that loads.
const std::vector<uint8_t>& named_scan_codes() {
    static const std::vector<uint8_t> scans = [] {
        std::vector<uint8_t> found;
        for (int scan = 0; scan <= 0xFF; ++scan) {
            FakeResident resident(1000);
            resident.records = {make_record(0x3B00, {0xFF, static_cast<uint8_t>(scan)})};
            if (listing_of(resident).find("\"<>\"") == std::string::npos) {
                found.push_back(static_cast<uint8_t>(scan));
            }
        }
        return found;
    }();
    return scans;
}

// A well-formed text of up to 255 bytes without the bytes that have no
// form of their own in a listing ("<", and pairs without a display name).
Bytes random_text(std::mt19937& random) {
    const size_t length = std::uniform_int_distribution<size_t>(0, 255)(random);
    Bytes text;
    while (text.size() < length) {
        const int kind = std::uniform_int_distribution<int>(0, 9)(random);
        if (kind == 0 && text.size() + 2 <= length) {
            const auto& scans = named_scan_codes();
            text.push_back(0xFF);
            text.push_back(
                scans[std::uniform_int_distribution<size_t>(0, scans.size() - 1)(random)]);
            continue;
        }
        // Control bytes and the high half as often as the printable ones.
        int byte = kind < 4   ? std::uniform_int_distribution<int>(0x20, 0x7F)(random)
                   : kind < 7 ? std::uniform_int_distribution<int>(0x01, 0x1F)(random)
                              : std::uniform_int_distribution<int>(0x80, 0xFE)(random);
        if (byte != '<') {
            text.push_back(static_cast<uint8_t>(byte));
        }
    }
    return text;
}

// What a text comes back as: a line feed byte is listed as \n, which loads
// as 0Dh. Pairs are copied whole, so their scan codes stay as they are.
Bytes as_loaded_back(const Bytes& text) {
    Bytes back = text;
    for (size_t i = 0; i < back.size(); ++i) {
        if (back[i] == 0xFF) {
            ++i;
        } else if (back[i] == 0x0A) {
            back[i] = 0x0D;
        }
    }
    return back;
}

std::string hex(const Bytes& bytes) {
    std::string out;
    char cell[4];
    for (uint8_t b : bytes) {
        std::snprintf(cell, sizeof cell, "%02X ", b);
        out += cell;
    }
    return out;
}

} // namespace

TEST(ListingRoundTrip, RandomTablesComeBackAsListed) {
    std::mt19937 random(20240613);
    const std::vector<uint16_t>& triggers = trigger_keys();
    ASSERT_GT(triggers.size(), 200u);
    // ^@, Shift Tab, 26 Alt letters, F1 to F10 with their Shift, Ctrl and
    // Alt forms, 10 cursor keys, 6 Ctrl cursor keys, 12 Alt digits and
    // signs, ^PgUp: every pair of these lists as a name that loads.
    ASSERT_EQ(named_scan_codes().size(), 97u);
    for (int round = 0; round < 3000; ++round) {
        FakeResident original(65534);
        const size_t count = std::uniform_int_distribution<size_t>(1, 5)(random);
        std::vector<uint16_t> chosen;
        while (chosen.size() < count) {
            const uint16_t trigger =
                triggers[std::uniform_int_distribution<size_t>(0, triggers.size() - 1)(random)];
            if (std::find(chosen.begin(), chosen.end(), trigger) == chosen.end()) {
                chosen.push_back(trigger);
                original.records.push_back(make_record(trigger, random_text(random)));
            }
        }
        const std::string listing = listing_of(original);
        const size_t chunk = std::uniform_int_distribution<size_t>(1, 512)(random);
        Loaded back = load(listing, chunk);
        ASSERT_EQ(back.status, 0) << "round " << round << "\n" << listing << back.output;
        ASSERT_EQ(back.resident.records.size(), original.records.size()) << listing;
        for (size_t i = 0; i < original.records.size(); ++i) {
            const Bytes text = text_bytes(original.records[i].text);
            EXPECT_EQ(back.resident.records[i].trigger, original.records[i].trigger)
                << "round " << round << "\n"
                << listing;
            EXPECT_EQ(hex(text_bytes(back.resident.records[i].text)), hex(as_loaded_back(text)))
                << "round " << round << "\n"
                << listing;
        }
        if (HasFailure()) {
            return;
        }
    }
}

// What the listing's form cannot carry in a text.
TEST(ListingRoundTrip, TextsTheListingCannotCarry) {
    struct Case {
        const char* what;
        Bytes text;
        int status;     // loading the listing
        bool installed; // the definition comes back at all
        Bytes back;     // the text it comes back as
    };
    const Case cases[] = {
        {"line feed comes back as carriage return", {'a', 0x0A, 'b'}, 0, true, {'a', 0x0D, 'b'}},
        {"a < opens a key reference", {'<', 'a', '>'}, 0, true, {'a'}},
        // The key name runs on through the closing lines to the end of the
        // file, which drops the unfinished definition without a message.
        {"a < with no > after it", {'x', '<', 'y'}, 0, false, {}},
        {"pair without a display name lists as <>", {0xFF, 0x45}, 1, false, {}},
        {"pair with scan code 00h lists as <>", {'a', 0xFF, 0x00}, 1, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeResident original(1000);
        original.records = {make_record(0x3B00, c.text)};
        Loaded back = load(listing_of(original));
        ASSERT_EQ(back.status, c.status) << back.output;
        ASSERT_EQ(back.resident.records.size(), c.installed ? 1u : 0u);
        if (c.installed) {
            EXPECT_EQ(hex(text_bytes(back.resident.records[0].text)), hex(c.back));
        }
    }
}

// Trigger keys whose display name does not carry their scan code, or that
// have none: the listing loads back another key, or does not load.
TEST(ListingRoundTrip, TriggersWhoseDisplayNameLosesTheKey) {
    struct Case {
        std::string reference;
        uint16_t key;  // what the reference gives
        int status;    // loading the listing
        uint16_t back; // the trigger it loads back as
    };
    const Case cases[] = {
        {"<\x01>", 0x0001, 0, 0x1E01}, // a control character: listed <^A>, the A key's scan code
        {"<\x1B>", 0x001B, 0, 0x1A1B}, // listed <^[>
        {"<^1>", 0xFFF1, 0, 0x00F1},   // below 40h the subtraction wraps: listed as byte F1h
        {"<^{>", 0x1A3B, 0, 0x273B},   // listed <;>, the ; key's scan code
        {"<^|>", 0x2B3C, 0, 0x333C},   // listed <<>
        {"<^`>", 0x2920, 1, 0},        // listed < >, a blank name
        {"<^~>", 0x293E, 1, 0},        // listed <>>, an empty name and a stray >
        {"<^?>", 0xFF00, 1, 0},        // FFFFh, sent as FF00h: no display name
        {"<F0>", 0x3A00, 1, 0},        // scan code 3Ah has no display name
        {"<ALT FX>", 0x8F00, 1, 0},    // nor has 8Fh
        {"<\xFF>", 0x0000, 1, 0},      // character code FFh is sent as 00h
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        ASSERT_EQ(key_of(c.reference), c.key);
        FakeResident original(1000);
        original.records = {make_record(c.key, {'x'})};
        Loaded back = load(listing_of(original));
        ASSERT_EQ(back.status, c.status) << back.output;
        if (c.status == 0) {
            ASSERT_EQ(back.resident.records.size(), 1u);
            EXPECT_EQ(back.resident.records[0].trigger, c.back);
        }
    }
}

namespace {

std::string saved(FakeResident& resident, uint16_t expected_left_out = 0) {
    FakeConsole console;
    EXPECT_EQ(save_macro_table(console, resident), expected_left_out);
    return console.bytes;
}

// Any well-formed text: every byte 01h-FEh, every scan code 00h-FFh.
Bytes any_text(std::mt19937& random) {
    const size_t length = std::uniform_int_distribution<size_t>(0, 255)(random);
    Bytes text;
    while (text.size() < length) {
        if (std::uniform_int_distribution<int>(0, 4)(random) == 0 && text.size() + 2 <= length) {
            text.push_back(0xFF);
            text.push_back(
                static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 255)(random)));
        } else {
            text.push_back(
                static_cast<uint8_t>(std::uniform_int_distribution<int>(1, 0xFE)(random)));
        }
    }
    return text;
}

// Expects `back` to hold exactly the records of `original`, in order.
void expect_same_table(const FakeResident& original, const FakeResident& back,
                       const std::string& file) {
    ASSERT_EQ(back.records.size(), original.records.size()) << file;
    for (size_t i = 0; i < original.records.size(); ++i) {
        EXPECT_EQ(back.records[i].trigger, original.records[i].trigger) << file;
        EXPECT_EQ(hex(text_bytes(back.records[i].text)), hex(text_bytes(original.records[i].text)))
            << file;
    }
}

} // namespace

TEST(SaveRoundTrip, RandomTablesComeBackByteForByte) {
    std::mt19937 random(20261214);
    const std::vector<uint16_t>& triggers = trigger_keys();
    for (int round = 0; round < 3000; ++round) {
        FakeResident original(65534);
        const size_t count = std::uniform_int_distribution<size_t>(1, 5)(random);
        std::vector<uint16_t> chosen;
        while (chosen.size() < count) {
            const uint16_t trigger =
                triggers[std::uniform_int_distribution<size_t>(0, triggers.size() - 1)(random)];
            if (std::find(chosen.begin(), chosen.end(), trigger) == chosen.end()) {
                chosen.push_back(trigger);
                original.records.push_back(make_record(trigger, any_text(random)));
            }
        }
        const std::string file = saved(original);
        const size_t chunk = std::uniform_int_distribution<size_t>(1, 512)(random);
        Loaded back = load(file, chunk);
        ASSERT_EQ(back.status, 0) << "round " << round << "\n" << file << back.output;
        expect_same_table(original, back.resident, file);
        if (HasFailure()) {
            return;
        }
    }
}

// Every case where the listing does not load back the table it lists.
TEST(SaveRoundTrip, WhatTheListingCannotCarry) {
    const vorn_test::FakeRecord records[] = {
        make_record(0x3B00, {'a', 0x0A, 'b'}),        // line feed byte
        make_record(0x3B00, {'<', 'a', '>'}),         // a < in a text
        make_record(0x3B00, {'x', '<', 'y'}),         // a < with no > after it
        make_record(0x3B00, {0xFF, 0x45}),            // pair without a display name
        make_record(0x3B00, {'a', 0xFF, 0x00}),       // pair with scan code 00h
        make_record(0x3B00, {'\\', '"', 0x1A, 0x0D}), // escapes, the end mark, CR
        make_record(0x0001, {'x'}),                   // trigger <\x01>
        make_record(0x001B, {'x'}),                   // trigger <\x1B>
        make_record(0xFFF1, {'x'}),                   // trigger <^1>
        make_record(0x1A3B, {'x'}),                   // trigger <^{>
        make_record(0x2B3C, {'x'}),                   // trigger <^|>
        make_record(0x2920, {'x'}),                   // trigger <^`>
        make_record(0x293E, {'x'}),                   // trigger <^~>
        make_record(0xFF00, {'x'}),                   // trigger <^?>
        make_record(0x3A00, {'x'}),                   // trigger <F0>
        make_record(0x8F00, {'x'}),                   // trigger <ALT FX>
        make_record(0x0000, {'x'}),                   // trigger <\xFF>
    };
    for (const vorn_test::FakeRecord& record : records) {
        SCOPED_TRACE(hex(Bytes{static_cast<uint8_t>(record.trigger >> 8),
                               static_cast<uint8_t>(record.trigger)}) +
                     hex(text_bytes(record.text)));
        FakeResident original(1000);
        original.records = {record};
        const std::string file = saved(original);
        Loaded back = load(file);
        ASSERT_EQ(back.status, 0) << file << back.output;
        expect_same_table(original, back.resident, file);
    }
}

// A trigger no key reference gives is left out, and said so.
TEST(SaveRoundTrip, TriggerWithNoReferenceIsLeftOut) {
    FakeResident original(1000);
    original.records = {make_record(0x3B61, {'a'}), make_record(0x3B00, {'b'})};
    const std::string file = saved(original, 1);
    EXPECT_EQ(file, "<F1>=\"b\"\r\n");
}
