/*
 * Checks how keys are stored in a TextBuffer and read back. TextWriter writes a key with a nonzero
 * character code as that single byte, writes character code 00h as FFh followed by the scan code,
 * refuses character FFh, and allows at most 255 bytes before the terminator. TextReader turns FFh
 * plus the next byte into a two-byte element and stops at a 00h byte or at the end of the buffer.
 * record_space is 5 plus the bytes read, and trigger_code clears a character code of FFh.
 */
#include <algorithm>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "enhancer/record.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The bytes a writer put before its terminator, checking the terminator.
Bytes written(const TextBuffer& buffer, const TextWriter& writer) {
    // Also checks that terminate put a 0 just past the written length.
    EXPECT_EQ(buffer.bytes[writer.length()], 0) << "terminator";
    return Bytes(buffer.bytes, buffer.bytes + writer.length());
}

// One element as the reader reports it: the key and the number of bytes it took.
struct Element {
    uint16_t key;
    uint8_t size;
    bool operator==(const Element&) const = default;
};

std::vector<Element> read_all(const TextBuffer& buffer) {
    std::vector<Element> out;
    TextReader reader(buffer);
    TextElement e{};
    // Collects elements until next reports that none remain.
    while (reader.next(e)) {
        out.push_back({e.key, e.size});
    }
    return out;
}

// Bytes past those given take the fill value, so the default 0 acts as a terminator and a nonzero
// fill leaves none.
TextBuffer buffer_of(const Bytes& bytes, uint8_t fill = 0) {
    TextBuffer b;
    std::memset(b.bytes, fill, sizeof(b.bytes));
    std::copy(bytes.begin(), bytes.end(), b.bytes);
    return b;
}

} // namespace

TEST(AppendRule, KeyCodesBecomeTheirBytes) {
    struct Case {
        const char* key_name;
        uint16_t key;
        Bytes bytes;
    };
    // The scan code is dropped whenever the character code is nonzero, so Return (1C0Dh) is just
    // 0Dh, while F1 (3B00h) becomes FFh 3Bh.
    const Case cases[] = {
        {"a", 0x0061, {0x61}},          {"Return", 0x1C0D, {0x0D}},
        {"Tab", 0x0F09, {0x09}},        {"Ctrl+A", 0x1E01, {0x01}},
        {"^Backspace", 0x0E7F, {0x7F}}, {"keypad 5", 0x4C35, {0x35}},
        {"F1", 0x3B00, {0xFF, 0x3B}},   {"Alt+A", 0x1E00, {0xFF, 0x1E}},
        {"Home", 0x4700, {0xFF, 0x47}}, {"NUL", 0x0000, {0xFF, 0x00}},
        {"byte 80h", 0x0080, {0x80}},   {"byte FEh", 0x00FE, {0xFE}},
    };
    for (const Case& c : cases) {
        TextBuffer buffer{};
        TextWriter writer(buffer);
        ASSERT_EQ(writer.append_key(c.key), AppendResult::appended) << c.key_name;
        writer.terminate();
        EXPECT_EQ(written(buffer, writer), c.bytes) << c.key_name;
    }
}

TEST(AppendRule, NulInsideATextIsAPairAndTheTextGoesOn) {
    TextBuffer buffer{};
    TextWriter writer(buffer);
    // The NUL key in the middle is written as FFh 00h; the reader takes that as key 0 of size 2
    // and goes on to 'b' instead of stopping.
    for (const uint16_t key : {0x0061, 0x0000, 0x0062}) {
        ASSERT_EQ(writer.append_key(key), AppendResult::appended);
    }
    writer.terminate();
    EXPECT_EQ(written(buffer, writer), (Bytes{0x61, 0xFF, 0x00, 0x62}));
    EXPECT_EQ(read_all(buffer), (std::vector<Element>{{0x61, 1}, {0x0000, 2}, {0x62, 1}}));
}

TEST(AppendRule, CharacterCodeFFhIsNeverWrittenAlone) {
    // Every one of these has FFh as its character code, so each is refused and nothing is written.
    for (const uint16_t key : {0x00FF, 0xFFFF, 0x3BFF}) {
        TextBuffer buffer{};
        TextWriter writer(buffer);
        EXPECT_EQ(writer.append_key(key), AppendResult::lone_marker) << key;
        EXPECT_EQ(writer.length(), 0) << key;
    }
}

TEST(AppendRule, AtMost255BytesBeforeTheTerminator) {
    // 127 pairs and one character: exactly 255 bytes.
    TextBuffer buffer;
    // The AAh fill shows that terminate itself writes the 0 at byte 255.
    std::memset(buffer.bytes, 0xAA, sizeof(buffer.bytes));
    TextWriter writer(buffer);
    // 127 pairs take 254 bytes, and the 'x' brings the total to 255.
    for (int i = 0; i < 127; ++i) {
        ASSERT_EQ(writer.append_key(0x3B00), AppendResult::appended);
    }
    ASSERT_EQ(writer.append_key('x'), AppendResult::appended);
    EXPECT_EQ(writer.length(), 255);
    EXPECT_EQ(writer.append_byte(0x0D), AppendResult::too_long);
    EXPECT_EQ(writer.append_key('y'), AppendResult::too_long);
    EXPECT_EQ(writer.append_key(0x4700), AppendResult::too_long);
    writer.terminate();
    EXPECT_EQ(buffer.bytes[255], 0);
    // 5 + 255 gives 260.
    EXPECT_EQ(record_space(buffer), 5 + 255);

    // A pair that would take bytes 254 and 255 leaves no room for the terminator.
    TextWriter second(buffer);
    for (int i = 0; i < 254; ++i) {
        ASSERT_EQ(second.append_byte('a'), AppendResult::appended);
    }
    // A pair at length 254 would reach 256 bytes and leave no room for the terminator, so it is
    // refused, while a single byte still fits as the 255th.
    EXPECT_EQ(second.append_key(0x3B00), AppendResult::too_long);
    EXPECT_EQ(second.length(), 254);
    EXPECT_EQ(second.append_key('b'), AppendResult::appended);
}

TEST(TriggerRule, CharacterCodeFFhBecomes00h) {
    struct Case {
        uint16_t key, sent;
    };
    // Only a character code of FFh changes: 2AFFh becomes 2A00h, while 1E61h is sent as it is.
    const Case cases[] = {{0x2AFF, 0x2A00}, {0x3B00, 0x3B00}, {0xFFFF, 0xFF00},
                          {0x00FF, 0x0000}, {0x1E61, 0x1E61}, {0x1C0D, 0x1C0D}};
    for (const Case& c : cases) {
        EXPECT_EQ(trigger_code(c.key), c.sent) << std::hex << c.key;
    }
}

TEST(ReadingRule, WalksElementsAndCountsSpace) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::vector<Element> elements;
        uint16_t space;
    };
    // For "dir", CR and the F1 pair, six bytes are read, so the space is 5 + 6 = 11.
    const Case cases[] = {
        {"empty text", {}, {}, 5},
        {"characters and a pair",
         {'d', 'i', 'r', 0x0D, 0xFF, 0x3B},
         {{'d', 1}, {'i', 1}, {'r', 1}, {0x0D, 1}, {0x3B00, 2}},
         11},
        {"FFh 00h is a pair, not the end", {0xFF, 0x00, 'b'}, {{0x0000, 2}, {'b', 1}}, 8},
        {"bytes 80h to FEh are single characters", {0x80, 0xFE}, {{0x80, 1}, {0xFE, 1}}, 7},
        {"nothing after the terminator", {'a', 0x00, 'b'}, {{'a', 1}}, 6},
    };
    for (const Case& c : cases) {
        const TextBuffer buffer = buffer_of(c.bytes);
        EXPECT_EQ(read_all(buffer), c.elements) << c.what;
        EXPECT_EQ(record_space(buffer), c.space) << c.what;
    }
}

TEST(ReadingRule, MalformedTextsNeverReadPastTheBuffer) {
    // No terminator at all: 256 single characters.
    const TextBuffer full = buffer_of({}, 'z');
    // With no terminator, all 256 'z' bytes are read as characters, giving a space of 261.
    EXPECT_EQ(read_all(full).size(), 256u);
    EXPECT_EQ(record_space(full), 5 + 256);

    // An FFh in the last byte has no scan code inside the buffer.
    Bytes bytes(255, 'q');
    bytes.push_back(0xFF);
    const TextBuffer lone_at_end = buffer_of(bytes);
    const std::vector<Element> elements = read_all(lone_at_end);
    ASSERT_EQ(elements.size(), 256u);
    // An FFh in the last byte has no byte after it, so it is read as key 0 of size 1, and reading
    // stops there.
    EXPECT_EQ(elements.back(), (Element{0x0000, 1}));
    EXPECT_EQ(record_space(lone_at_end), 5 + 256);

    // A pair that ends exactly at the buffer's end.
    Bytes pair_at_end(254, 'q');
    pair_at_end.push_back(0xFF);
    pair_at_end.push_back(0x47);
    const std::vector<Element> with_pair = read_all(buffer_of(pair_at_end));
    ASSERT_EQ(with_pair.size(), 255u);
    // 254 characters plus one pair in bytes 254 and 255 give 255 elements, the last being 4700h of
    // size 2.
    EXPECT_EQ(with_pair.back(), (Element{0x4700, 2}));
}
