/*
 * These tests drive ResidentTable, a fixed-size store of macro records held in storage the caller
 * hands to init, through the function numbers its answer method takes: define (83h), remove (84h),
 * fetch by number (85h), reset (80h), expansion off and on (81h, 82h), size (86h) and signature
 * (87h). A record costs 5 bytes plus its text, and after every change used() must equal that count
 * taken over the listing. Texts end with 00h, but FFh joins the following byte into a pair, so FFh
 * 00h does not end a text. Fetch by number goes on from the last record fetched where it can, so
 * later tests mix fetch orders and changes.
 */
#include "resident/table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "enhancer/enhancer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The defaulted equality lets whole lists of records be compared in one check.
struct Record {
    uint16_t trigger;
    Bytes text; // without the terminator

    bool operator==(const Record&) const = default;
};

// Gives the text bytes only; define adds the terminator.
Bytes text_of(const std::string& characters) {
    return Bytes(characters.begin(), characters.end());
}

// A table over its own storage, with helpers that speak in records.
class Table {
public:
    explicit Table(uint16_t size) : storage_(size + 16, 0xEE) {
        table_.init(storage_.data(), size);
    }

    // Functions that take no text get an empty buffer; cx carries the trigger or the record
    // number.
    uint16_t call(uint8_t function, uint16_t cx = 0) {
        TextBuffer buffer{};
        return table_.answer(function, cx, buffer);
    }

    // Function 83h with `text` and its terminator.
    uint16_t define(uint16_t trigger, const Bytes& text) {
        TextBuffer buffer{};
        std::fill(std::begin(buffer.bytes), std::end(buffer.bytes), 0xAA);
        std::copy(text.begin(), text.end(), buffer.bytes);
        buffer.bytes[text.size()] = 0x00;
        return table_.answer(0x83, trigger, buffer);
    }

    // Function 83h with the raw 256 bytes as given.
    uint16_t define_raw(uint16_t trigger, const TextBuffer& raw) {
        TextBuffer buffer = raw;
        return table_.answer(0x83, trigger, buffer);
    }

    // Every record through function 85h, read as the listing reads texts.
    std::vector<Record> records() {
        std::vector<Record> all;
        for (uint16_t n = 0;; ++n) {
            TextBuffer buffer{};
            const uint16_t trigger = table_.answer(0x85, n, buffer);
            // FFFEh is the answer for a number past the last record, which is why FFFEh cannot be
            // stored as a trigger.
            if (trigger == 0xFFFE) {
                return all;
            }
            all.push_back({trigger, read_text(buffer)});
        }
    }

    // Space in use as the listing counts it: 5 per record plus its text.
    uint16_t listing_count() {
        uint16_t count = 0;
        for (const Record& record : records()) {
            count = static_cast<uint16_t>(count + 5 + record.text.size());
        }
        return count;
    }

    ResidentTable& raw() { return table_; }

private:
    // A 00h ends the text only outside a pair: 61h FFh 00h 62h 00h reads as 61h, the pair FFh 00h,
    // and 62h.
    static Bytes read_text(const TextBuffer& buffer) {
        Bytes text;
        for (std::size_t at = 0; at < 256 && buffer.bytes[at] != 0x00;) {
            const std::size_t take = buffer.bytes[at] == 0xFF ? 2 : 1;
            text.insert(text.end(), buffer.bytes + at, buffer.bytes + at + take);
            at += take;
        }
        return text;
    }

    std::vector<uint8_t> storage_;
    ResidentTable table_;
};

TEST(ResidentTable, AnswersItsOwnFunctionsOnly) {
    Table table(1000);
    EXPECT_EQ(table.call(0x87), enh_signature);
    // The signature must differ from what an unhandled 87h would answer (87FFh) and from zero, so
    // that a caller can tell the table is there.
    EXPECT_NE(enh_signature, 0x87FF);
    EXPECT_NE(enh_signature, 0x0000);
    EXPECT_EQ(table.call(0x86), 1000);
    const std::pair<uint8_t, bool> functions[] = {
        {0x7F, false}, {0x80, true},  {0x83, true},  {0x87, true},
        {0x88, false}, {0x00, false}, {0x10, false}, {0xFF, false},
    };
    for (const auto& [function, handled] : functions) {
        EXPECT_EQ(ResidentTable::handles(function), handled) << int(function);
    }
    // What is not the table's goes back as a BIOS without it answers.
    EXPECT_EQ(table.call(0x88), 0x88FF);
    EXPECT_EQ(table.call(0x10), 0x10FF);
}

TEST(ResidentTable, TableSizeIsWhatInitWasGiven) {
    for (const uint16_t size : {uint16_t{1}, uint16_t{5}, uint16_t{4096}, uint16_t{65534}}) {
        Table table(size);
        EXPECT_EQ(table.call(0x86), size);
        EXPECT_TRUE(table.records().empty());
    }
}

TEST(ResidentTable, HandsRecordsBackInTheOrderStored) {
    Table table(1000);
    // The records include a 0000h trigger, an empty text and a FFh 00h pair, none of which may end
    // the list or the text early.
    const std::vector<Record> stored = {
        {0x3B00, text_of("dir\r")},
        {0x1E00, {}},                                   // empty text
        {0x0F09, {0x61, 0xFF, 0x00, 0x62}},             // a, NUL pair, b
        {0x4400, {0xFF, 0x3B, 0xFF, 0x47, 0x80, 0xFE}}, // pairs and high bytes
        {0x0000, text_of("x")},
    };
    for (const Record& record : stored) {
        ASSERT_EQ(table.define(record.trigger, record.text), 0);
    }
    EXPECT_EQ(table.records(), stored);
    // Five records at 5 bytes each, plus texts of 4, 0, 4, 6 and 1 bytes, make 40.
    EXPECT_EQ(table.listing_count(), 5 * 5 + 4 + 0 + 4 + 6 + 1);
    EXPECT_EQ(table.raw().used(), table.listing_count());
}

TEST(ResidentTable, FetchWritesTextAndTerminatorOnly) {
    Table table(100);
    ASSERT_EQ(table.define(0x3B00, text_of("ab")), 0);
    // The buffer is filled with 77h rather than zeroed, so the checks show that nothing past the
    // terminator is written.
    TextBuffer buffer;
    std::fill(std::begin(buffer.bytes), std::end(buffer.bytes), 0x77);
    EXPECT_EQ(table.raw().answer(0x85, 0, buffer), 0x3B00);
    EXPECT_EQ(buffer.bytes[0], 'a');
    EXPECT_EQ(buffer.bytes[1], 'b');
    EXPECT_EQ(buffer.bytes[2], 0x00);
    EXPECT_EQ(buffer.bytes[3], 0x77);
    // Past the last record: FFFEh for every number, the buffer untouched.
    for (const uint16_t past : {uint16_t{1}, uint16_t{2}, uint16_t{0xFFFE}, uint16_t{0xFFFF}}) {
        std::fill(std::begin(buffer.bytes), std::end(buffer.bytes), 0x77);
        EXPECT_EQ(table.raw().answer(0x85, past, buffer), 0xFFFE);
        EXPECT_EQ(buffer.bytes[0], 0x77);
    }
}

// A table of 200 holds all three records with any of the new texts, and the replaced record keeps
// its second place.
TEST(ResidentTable, ReplacesAHeldTriggerInPlace) {
    struct Case {
        const char* what;
        Bytes new_text;
    };
    const Case cases[] = {
        {"longer", text_of("a much longer text than before")},
        {"shorter", {}},
        {"same length", text_of("XYZ")},
        {"with pairs", {0xFF, 0x00, 0xFF, 0x44}},
    };
    for (const Case& c : cases) {
        Table table(200);
        ASSERT_EQ(table.define(0x3B00, text_of("one")), 0);
        ASSERT_EQ(table.define(0x3C00, text_of("two")), 0);
        ASSERT_EQ(table.define(0x3D00, text_of("three")), 0);
        EXPECT_EQ(table.define(0x3C00, c.new_text), 0) << c.what;
        const std::vector<Record> expected = {
            {0x3B00, text_of("one")}, {0x3C00, c.new_text}, {0x3D00, text_of("three")}};
        EXPECT_EQ(table.records(), expected) << c.what;
        EXPECT_EQ(table.raw().used(), table.listing_count()) << c.what;
    }
}

// The whole 16-bit trigger is compared, so 1E61h, 1E41h and 1E00h are three separate records.
TEST(ResidentTable, TriggersDifferingOnlyInTheCharacterCodeAreDistinct) {
    Table table(100);
    ASSERT_EQ(table.define(0x1E61, text_of("a")), 0);
    ASSERT_EQ(table.define(0x1E41, text_of("A")), 0);
    ASSERT_EQ(table.define(0x1E00, text_of("alt")), 0);
    EXPECT_EQ(table.records().size(), 3u);
}

// The table of `size` bytes after `before`; then `trigger` with a text of
// `length` bytes is offered.
struct RoomCase {
    const char* what;
    uint16_t size;
    std::vector<Record> before;
    uint16_t trigger;
    std::size_t length;
    bool accepted;
};

TEST(ResidentTable, StoresARecordOnlyWhenItFits) {
    // "Fills the rest exactly": 20 − (5 + 3) = 12 = 5 + 7. In a replacement the old record's 20
    // bytes count as free, so a 15-byte text fits again and a 16-byte one does not.
    const RoomCase cases[] = {
        {"exact fit in an empty table", 10, {}, 0x3B00, 5, true},
        {"one byte over in an empty table", 10, {}, 0x3B00, 6, false},
        {"empty text needs 5 bytes", 5, {}, 0x3B00, 0, true},
        {"table smaller than any record", 4, {}, 0x3B00, 0, false},
        {"table of one byte", 1, {}, 0x3B00, 0, false},
        {"fills the rest exactly", 20, {{0x3B00, text_of("abc")}}, 0x3C00, 7, true},
        {"one over the rest", 20, {{0x3B00, text_of("abc")}}, 0x3C00, 8, false},
        {"replacement reuses its own space",
         20,
         {{0x3B00, text_of("abcdefghijklmno")}},
         0x3B00,
         15,
         true},
        {"replacement one over", 20, {{0x3B00, text_of("abcdefghijklmno")}}, 0x3B00, 16, false},
        {"longest text in the largest table", 65534, {}, 0x3B00, 255, true},
    };
    for (const RoomCase& c : cases) {
        Table table(c.size);
        for (const Record& record : c.before) {
            ASSERT_EQ(table.define(record.trigger, record.text), 0) << c.what;
        }
        const std::vector<Record> was = table.records();
        const uint16_t answer = table.define(c.trigger, Bytes(c.length, 'q'));
        EXPECT_EQ(answer == 0, c.accepted) << c.what;
        if (!c.accepted) {
            // A refused define must leave every record as it was.
            EXPECT_EQ(table.records(), was) << c.what << ": table changed by a refusal";
        }
        EXPECT_EQ(table.raw().used(), table.listing_count()) << c.what;
        EXPECT_LE(table.raw().used(), c.size) << c.what;
    }
}

// 252 × 260 = 65520, leaving 14 bytes: 5 + 9 fits exactly and 5 + 10 does not; after that not even
// an empty text's 5 bytes remain.
TEST(ResidentTable, FillsTheLargestTableToTheLastByte) {
    // 65534 = 252 records of 260 bytes (255-byte texts) + 14 bytes.
    Table table(65534);
    uint16_t trigger = 0x0100;
    for (int n = 0; n < 252; ++n) {
        ASSERT_EQ(table.define(trigger++, Bytes(255, 'z')), 0) << n;
    }
    EXPECT_NE(table.define(trigger, Bytes(10, 'z')), 0);
    EXPECT_EQ(table.define(trigger, Bytes(9, 'z')), 0);
    EXPECT_EQ(table.raw().used(), 65534);
    EXPECT_EQ(table.listing_count(), 65534);
    EXPECT_NE(table.define(++trigger, {}), 0);
    EXPECT_EQ(table.records().size(), 253u);
}

// The buffer is scanned with FFh taking the next byte as part of its pair, and a text is accepted
// only if a terminator outside any pair lies within the 256 bytes.
TEST(ResidentTable, RefusesTextsThatAreNotWellFormed) {
    struct Case {
        const char* what;
        Bytes bytes; // the whole 256-byte buffer, padded with 'x'
        bool accepted;
    };
    auto padded = [](Bytes start) {
        start.resize(256, 'x');
        return start;
    };
    // An FFh at byte 255 would need a partner past the buffer.
    Bytes lone_ff_at_end(255, 'a');
    lone_ff_at_end.push_back(0xFF);
    Bytes longest(255, 'a');
    longest.push_back(0x00);
    Bytes pairs_to_the_end;
    for (int n = 0; n < 127; ++n) {
        pairs_to_the_end.insert(pairs_to_the_end.end(), {0xFF, 0x3B});
    }
    // 127 pairs are 254 bytes, 'a' sits at 254 and the terminator at 255, the last byte.
    Bytes pair_then_terminator_at_255 = pairs_to_the_end;
    pair_then_terminator_at_255.insert(pair_then_terminator_at_255.end(), {'a', 0x00});
    // With a 128th pair FFh 00h every byte is used, and the 00h belongs to the pair.
    Bytes pairs_no_terminator = pairs_to_the_end;
    pairs_no_terminator.insert(pairs_no_terminator.end(), {0xFF, 0x00});
    const Case cases[] = {
        {"no terminator at all", Bytes(256, 'x'), false},
        {"FFh in the last byte", lone_ff_at_end, false},
        {"FFh 00h taken as a pair, then no terminator", padded({0xFF, 0x00}), false},
        {"255 bytes and the terminator", longest, true},
        {"127 pairs, a byte and the terminator", pair_then_terminator_at_255, true},
        {"128 pairs fill all 256 bytes", pairs_no_terminator, false},
        {"pair FFh 00h then the terminator", padded({0xFF, 0x00, 0x00}), true},
        {"pair FFh FFh then the terminator", padded({0xFF, 0xFF, 0x00}), true},
    };
    for (const Case& c : cases) {
        Table table(2000);
        ASSERT_EQ(table.define(0x3B00, text_of("kept")), 0);
        TextBuffer buffer{};
        std::copy(c.bytes.begin(), c.bytes.end(), buffer.bytes);
        const uint16_t answer = table.define_raw(0x3C00, buffer);
        EXPECT_EQ(answer == 0, c.accepted) << c.what;
        EXPECT_EQ(table.records().size(), c.accepted ? 2u : 1u) << c.what;
        // Accepted or not, the record stored first is still first and unchanged.
        EXPECT_EQ(table.records()[0], (Record{0x3B00, text_of("kept")})) << c.what;
        EXPECT_EQ(table.raw().used(), table.listing_count()) << c.what;
    }
}

// A record with trigger FFFEh would be read by fetch as the end of the table, hiding it and every
// record after it.
TEST(ResidentTable, RefusesATriggerThatReadsAsTheEndOfTheTable) {
    Table table(100);
    EXPECT_NE(table.define(0xFFFE, text_of("hidden")), 0);
    EXPECT_TRUE(table.records().empty());
    EXPECT_EQ(table.define(0xFF00, text_of("shown")), 0);
    EXPECT_EQ(table.records().size(), 1u);
}

TEST(ResidentTable, RemovesARecordAndKeepsTheOrderOfTheRest) {
    struct Case {
        uint16_t removed;
        uint16_t answer;
        std::vector<uint16_t> left;
    };
    // Removing a trigger that is not stored answers non-zero and changes nothing.
    const Case cases[] = {
        {0x3B00, 0, {0x3C00, 0x3D00}},
        {0x3C00, 0, {0x3B00, 0x3D00}},
        {0x3D00, 0, {0x3B00, 0x3C00}},
        {0x3E00, 1, {0x3B00, 0x3C00, 0x3D00}},
    };
    for (const Case& c : cases) {
        // The three records need 10 + 11 + 10 = 31 of the 60 bytes.
        Table table(60);
        ASSERT_EQ(table.define(0x3B00, text_of("first")), 0);
        ASSERT_EQ(table.define(0x3C00, text_of("second")), 0);
        ASSERT_EQ(table.define(0x3D00, text_of("third")), 0);
        const uint16_t answer = table.call(0x84, c.removed);
        EXPECT_EQ(answer == 0, c.answer == 0) << std::hex << c.removed;
        std::vector<uint16_t> left;
        for (const Record& record : table.records()) {
            left.push_back(record.trigger);
            const char* expected = record.trigger == 0x3B00   ? "first"
                                   : record.trigger == 0x3C00 ? "second"
                                                              : "third";
            EXPECT_EQ(record.text, text_of(expected));
        }
        EXPECT_EQ(left, c.left) << std::hex << c.removed;
        EXPECT_EQ(table.raw().used(), table.listing_count());
    }
}

// 5 + 15 fills the 20 bytes, so even an empty text is refused. A second removal answers non-zero
// because the trigger is gone. Reset empties the table but keeps its size.
TEST(ResidentTable, RemovalAndResetGiveTheSpaceBack) {
    Table table(20);
    ASSERT_EQ(table.define(0x3B00, Bytes(15, 'a')), 0);
    EXPECT_NE(table.define(0x3C00, {}), 0);
    EXPECT_EQ(table.call(0x84, 0x3B00), 0);
    EXPECT_NE(table.call(0x84, 0x3B00), 0);
    EXPECT_EQ(table.define(0x3C00, Bytes(15, 'b')), 0);
    EXPECT_EQ(table.call(0x80), 0);
    EXPECT_TRUE(table.records().empty());
    EXPECT_EQ(table.raw().used(), 0);
    EXPECT_EQ(table.define(0x3D00, Bytes(15, 'c')), 0);
    EXPECT_EQ(table.call(0x86), 20);
}

// Expansion starts on; 81h turns it off and 82h turns it back on. macro_text points at the stored
// text with its terminator, and gives null for a trigger that is not stored.
TEST(ResidentTable, SwitchesExpansionAndFindsTextsByTrigger) {
    Table table(100);
    EXPECT_TRUE(table.raw().expanding());
    EXPECT_EQ(table.call(0x81), 0);
    EXPECT_FALSE(table.raw().expanding());
    EXPECT_EQ(table.call(0x82), 0);
    EXPECT_TRUE(table.raw().expanding());

    ASSERT_EQ(table.define(0x3B00, {0xFF, 0x00, 'k'}), 0);
    const uint8_t* text = table.raw().macro_text(0x3B00);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(Bytes(text, text + 4), (Bytes{0xFF, 0x00, 'k', 0x00}));
    EXPECT_EQ(table.raw().macro_text(0x3C00), nullptr);
}

} // namespace

// Record `n` through function 85h: its trigger and its first text byte.
std::pair<uint16_t, uint8_t> fetch(ResidentTable& table, uint16_t n) {
    TextBuffer buffer{};
    const uint16_t trigger = table.answer(0x85, n, buffer);
    return {trigger, buffer.bytes[0]};
}

// Record n has trigger 3B00h + n × 100h and a text of n + 1 copies of 'a' + n. Number 5 lies past
// the end, so it answers FFFEh and leaves the zeroed buffer's first byte at 0.
TEST(ResidentTable, FetchesAnyRecordWhateverWasFetchedBefore) {
    // The fetch goes on from the last record fetched when it can; orders
    // that go back, repeat or jump must still find the right record.
    const std::vector<std::vector<uint16_t>> orders = {
        {0, 1, 2, 3, 4, 5}, {4, 2, 0, 3}, {2, 2, 1, 1}, {5, 0, 4}, {3, 5, 3}};
    for (const std::vector<uint16_t>& order : orders) {
        Table table(200);
        for (uint16_t n = 0; n < 5; ++n) {
            ASSERT_EQ(table.define(static_cast<uint16_t>(0x3B00 + n * 0x100),
                                   Bytes(n + 1, static_cast<uint8_t>('a' + n))),
                      0);
        }
        for (const uint16_t n : order) {
            const std::pair<uint16_t, uint8_t> expected =
                n < 5 ? std::pair<uint16_t, uint8_t>{static_cast<uint16_t>(0x3B00 + n * 0x100),
                                                     static_cast<uint8_t>('a' + n)}
                      : std::pair<uint16_t, uint8_t>{0xFFFE, 0};
            EXPECT_EQ(fetch(table.raw(), n), expected) << "record " << n;
        }
    }
}

TEST(ResidentTable, AFetchAfterAChangeSeesTheChange) {
    struct Case {
        const char* what;
        // The lambdas capture nothing, so they convert to this plain function pointer.
        void (*change)(Table&);
        std::pair<uint16_t, uint8_t> record_2; // what record 2 is afterwards
    };
    // "Reset, then others" stores triggers 1E00h plus the character, so record 2 is 1E72h with
    // 'r'; after "record 1 removed" the old record 3, 3E00h with 'd', moves up to be record 2.
    const Case cases[] = {
        {"record 1 removed", [](Table& t) { t.call(0x84, 0x3C00); }, {0x3E00, 'd'}},
        {"record 1 longer", [](Table& t) { t.define(0x3C00, text_of("bbbbbbbb")); }, {0x3D00, 'c'}},
        {"record 1 same length",
         [](Table& t) { t.define(0x3C00, text_of("wxyz")); },
         {0x3D00, 'c'}},
        {"record 2 replaced", [](Table& t) { t.define(0x3D00, text_of("zz")); }, {0x3D00, 'z'}},
        {"reset", [](Table& t) { t.call(0x80); }, {0xFFFE, 0}},
        {"reset, then others",
         [](Table& t) {
             t.call(0x80);
             for (const char* text : {"p", "q", "r"}) {
                 t.define(static_cast<uint16_t>(0x1E00 + text[0]), text_of(text));
             }
         },
         {0x1E72, 'r'}},
    };
    for (const Case& c : cases) {
        Table table(200);
        // Records of different sizes, so that a walk that went on from a
        // stale place would land inside a record.
        for (const char* text : {"a", "bbbb", "cc", "ddd"}) {
            // Triggers come from each text's first letter: 'a' gives 3B00h, 'b' 3C00h, 'c' 3D00h
            // and 'd' 3E00h.
            ASSERT_EQ(table.define(static_cast<uint16_t>(0x3B00 + (text[0] - 'a') * 0x100),
                                   text_of(text)),
                      0);
        }
        // Leaves the walk at record 2, past record 1's changes.
        ASSERT_EQ(fetch(table.raw(), 2).first, 0x3D00) << c.what;
        // The change comes after the walk has reached record 2, so the next fetch must not trust
        // the place it stopped at.
        c.change(table);
        EXPECT_EQ(fetch(table.raw(), 2), c.record_2) << c.what;
    }
}
