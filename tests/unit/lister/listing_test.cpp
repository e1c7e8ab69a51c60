/*
 * Checks list_macro_table, which asks a resident table, through a ResidentPort, for its size and
 * then for each record in turn. It writes one line per record and ends with the table size and the
 * space left. The tests check the resident calls as well as the output: every request follows an
 * 87h call, and record texts appear in macro-file syntax. Remaining space is the size minus 5
 * bytes per record plus its text bytes, in 16-bit arithmetic.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lister/listing.h"
#include "tests/support/vorn_fakes.h"

using vorn_test::FakeConsole;
using vorn_test::FakeRecord;
using vorn_test::FakeResident;
using vorn_test::make_record;

namespace {

using Bytes = std::vector<uint8_t>;

std::string list(FakeResident& resident) {
    FakeConsole console;
    list_macro_table(console, resident);
    return console.bytes;
}

// Both numbers are passed already formatted, right-aligned in five columns as %5d gives.
std::string closing(const char* size, const char* remaining) {
    return std::string("\r\n\r\nVORN macro table size = ") + size +
           " bytes\r\n      Remaining space = " + remaining + " bytes\r\n";
}

} // namespace

TEST(ListMacroTable, EmptyTable) {
    FakeResident resident(1000);
    EXPECT_EQ(list(resident), closing(" 1000", " 1000"));
    // Even an empty table takes one 85h record request, whose answer ends the list.
    EXPECT_EQ(resident.functions(), (std::vector<uint8_t>{0x87, 0x86, 0x87, 0x85}));
}

TEST(ListMacroTable, OneLinePerDefinitionAndTheSpaceCounted) {
    FakeResident resident(1000);
    resident.records = {make_record(0x3B00, {'d', 'i', 'r', 0x0D}), make_record(0x1E00, {}),
                        make_record(0x011B, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'})};
    // 1000 - 971 = 29, which is three records × 5 bytes plus 4 + 0 + 10 text bytes.
    EXPECT_EQ(list(resident), "\r\n<F1> = \"dir\\r\""
                              "\r\n<Alt A> = \"\""
                              "\r\n<Esc> = \"abcdefghij\"" +
                                  closing(" 1000", "  971"));
    // One request for the size, one per record and one for the FFFEh answer.
    EXPECT_EQ(resident.calls_of(0x85).size(), 4u);
    EXPECT_EQ(resident.calls_of(0x86).size(), 1u);
    // Listing only reads: there is no 83h or 80h call, and the records stay as they were.
    EXPECT_EQ(resident.calls_of(0x83).size() + resident.calls_of(0x80).size(), 0u);
    EXPECT_EQ(resident.records.size(), 3u);
}

TEST(ListMacroTable, TextBytesAreShownInMacroFileSyntax) {
    struct Case {
        const char* what;
        Bytes text;
        std::string shown;
        int counted;
    };
    // Counting stops at the first 00h that is not part of a pair, so the five "other control
    // bytes" count 4. An FFh and the byte after it form a scan-code pair named by the extended-key
    // table; unnamed codes show as "<>". '<' and '>' are not escaped.
    const Case cases[] = {
        {"backslash, quote, tab, carriage return", {'\\', '"', 0x09, 0x0D}, "\\\\\\\"\\t\\r", 4},
        {"line feed, backspace, form feed", {0x0A, 0x08, 0x0C}, "\\n\\b\\f", 3},
        {"other control bytes", {0x01, 0x1A, 0x1B, 0x1F, 0x00}, "<^A><^Z><^[><^_>", 4},
        {"7Fh is ^Backspace", {0x7F}, "<^Backspace>", 1},
        {"80h to FEh unchanged", {0x80, 0xA0, 0xFE, '~', ' '}, "\x80\xA0\xFE~ ", 5},
        {"scan-code pairs", {0xFF, 0x47, 0xFF, 0x45, 0xFF, 0x3B}, "<Home><><F1>", 6},
        {"FFh 00h is a pair and the text goes on", {'a', 0xFF, 0x00, 'b'}, "a<>b", 4},
        {"a greater-than and less-than sign", {'<', '>'}, "<>", 2},
    };
    for (const Case& c : cases) {
        FakeResident resident(100);
        resident.records = {make_record(0x3B00, c.text)};
        char remaining[16];
        // The remaining space is 100 minus the record's 5 bytes minus its counted text, in the
        // same five-column form.
        std::snprintf(remaining, sizeof remaining, "%5d", 100 - 5 - c.counted);
        EXPECT_EQ(list(resident), "\r\n<F1> = \"" + c.shown + "\"" + closing("  100", remaining))
            << c.what;
    }
}

TEST(ListMacroTable, RemainingSpaceWrapsAt16Bits) {
    FakeResident resident(10);
    resident.records = {make_record(0x3B00, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'})};
    // 10 - (5 + 8) is -3, which wraps to 65533.
    EXPECT_EQ(list(resident), "\r\n<F1> = \"abcdefgh\"" + closing("   10", "65533"));

    FakeResident largest(65534);
    EXPECT_EQ(list(largest), closing("65534", "65534"));
}

TEST(ListMacroTable, MalformedTextsStayInsideTheBuffer) {
    FakeResident resident(1000);
    FakeRecord no_terminator{0x3B00, {}};
    for (uint8_t& b : no_terminator.text.bytes) {
        b = 'z';
    }
    FakeRecord lone_at_end = make_record(0x3C00, Bytes(255, 'q'));
    // A 256-byte text with no 00h is shown and counted whole. A lone FFh in the last byte shows as
    // "<>" without reading beyond the buffer. At 5 + 256 per record, 1000 - 522 = 478.
    lone_at_end.text.bytes[255] = 0xFF;
    resident.records = {no_terminator, lone_at_end};
    const std::string out = list(resident);
    EXPECT_EQ(out, "\r\n<F1> = \"" + std::string(256, 'z') + "\"" + "\r\n<F2> = \"" +
                       std::string(255, 'q') + "<>\"" + closing(" 1000", "  478"));
}

TEST(ListMacroTable, TextsTogetherLongerThanTheBufferAreListedWhole) {
    FakeResident resident(5000);
    std::string expected;
    for (int i = 0; i < 10; ++i) {
        const Bytes text(200, static_cast<uint8_t>('a' + i));
        resident.records.push_back(make_record(static_cast<uint16_t>(0x3B00 + (i << 8)), text));
    }
    // A shorter text after a longer one must not show the longer one's rest.
    resident.records.push_back(make_record(0x1E00, {'s'}));
    const char* names[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10"};
    for (int i = 0; i < 10; ++i) {
        expected += "\r\n<" + std::string(names[i]) + "> = \"" +
                    std::string(200, static_cast<char>('a' + i)) + "\"";
    }
    expected += "\r\n<Alt A> = \"s\"";
    // Ten records of 205 bytes and one of 6 use 2056 bytes, leaving 2944.
    EXPECT_EQ(list(resident), expected + closing(" 5000", " 2944"));
}

TEST(ListMacroTable, AResidentThatNeverSaysNoRecordIsAskedAtMost65536Times) {
    // Every record number gets an answer: the numbers run out instead.
    class EndlessResident final : public ResidentPort {
    public:
        // Answers 87h with the signature so the resident counts as present, and 86h with a size of
        // 100. Every other call gets an F1 record with empty text and never the end answer.
        uint16_t call(uint8_t function, uint16_t cx, TextBuffer& buffer) override {
            if (function == 0x87) {
                return enh_signature;
            }
            if (function == 0x86) {
                return 100;
            }
            ++fetches;
            last_number = cx;
            buffer.bytes[0] = 0;
            return 0x3B00;
        }
        long fetches = 0;
        uint16_t last_number = 0;
    };
    EndlessResident resident;
    FakeConsole console;
    list_macro_table(console, resident);
    // Record numbers run from 0 to FFFFh, 65536 requests in all, and the lister stops after the
    // last one.
    EXPECT_EQ(resident.fetches, 65536);
    EXPECT_EQ(resident.last_number, 0xFFFF);
    // 65536 records of 5 bytes each wrap the tally to 0.
    const std::string end = closing("  100", "  100");
    // Only the closing is compared, since 65536 lines come before it.
    EXPECT_EQ(console.bytes.substr(console.bytes.size() - end.size()), end);
}
