/*
 * Drives load_macro_file over files held in memory and checks both what reaches the resident fake
 * and what the console shows. Each file goes through load(), which wraps it in a MemorySource that
 * hands it out in blocks of a chosen size, runs load_and_list, and collects every function 83h
 * call as a trigger code and a text. Most tests repeat each case at block sizes 512, 1 and 3, so a
 * definition, escape or line end split across reads must give the same result. Expected console
 * output is built with listing_tail and report, so whole strings are compared.
 */
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "lister/listing.h"
#include "macrofile/load.h"
#include "tests/support/vorn_fakes.h"

using vorn_test::FakeConsole;
using vorn_test::FakeResident;
using vorn_test::MemorySource;

namespace {

using Bytes = std::vector<uint8_t>;
using Define = std::pair<uint16_t, Bytes>;

// Result of one run: everything written to the console, the exit status load_and_list gave (0 or
// 1), and the defines in the order they were called.
struct Load {
    std::string output;
    int status;
    std::vector<Define> defines; // every 83h call: CX and the text before its terminator
};

// A load as vorn runs it: the listing follows a complete load. Returns the
// exit status the program ends with.
int load_and_list(const char* name, FakeConsole& console, MemorySource& source,
                  FakeResident& resident) {
    // Any end other than complete returns 1 before the listing, so a failed load leaves only its
    // error text on the console.
    if (load_macro_file(name, TableStart::kept, console, source, resident) != LoadEnd::complete)
        return 1;
    list_macro_table(console, resident);
    return 0;
}

// Block sizes the file is handed out in, so that block ends fall anywhere.
constexpr size_t chunks[] = {512, 1, 3};

// The default block of 512 bytes is larger than most test files, so those arrive in a single read.
Load load(const std::string& file, FakeResident& resident, size_t chunk = 512) {
    MemorySource source(file);
    source.chunk = chunk;
    FakeConsole console;
    const int status = load_and_list("keys.mac", console, source, resident);
    Load l{console.bytes, status, {}};
    // Each text is installed with a trailing 0 byte, which the check confirms and end() - 1
    // strips, so expected texts are written without it. Comparing defines as a vector also checks
    // the order of the calls.
    for (const vorn_test::ResidentCall& c : resident.calls_of(0x83)) {
        EXPECT_EQ(c.text.back(), 0) << "every text is terminated";
        l.defines.push_back({c.cx, Bytes(c.text.begin(), c.text.end() - 1)});
    }
    return l;
}

// Builds the two lines the listing ends with. %5u pads each number to five columns, so 2000 shows
// as " 2000", and 120 bytes hold the fixed text plus two five-digit numbers.
std::string listing_tail(uint16_t size, uint16_t remaining) {
    char text[120];
    std::snprintf(
        text, sizeof text,
        "\r\n\r\nVORN macro table size = %5u bytes\r\n      Remaining space = %5u bytes\r\n", size,
        remaining);
    return text;
}

// Builds the expected syntax error text: the line counted from zero, a second number passed
// through unchanged, and the quoted string each case supplies.
std::string report(int line, int source_line, const std::string& b) {
    return "\r\nMacro definition error in line " + std::to_string(line) +
           "\r\nCaused by load source line " + std::to_string(source_line) + "\r\nb -> \"" + b +
           "\"";
}

Bytes bytes_of(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

} // namespace

// Every case must end with status 0 and with the listing's closing lines.
TEST(LoadMacroFile, CompleteFilesInstallEveryDefinitionAndEndWithTheListing) {
    struct Case {
        const char* what;
        std::string file;
        std::vector<Define> defines;
    };
    // Line ends inside a text are installed as 0Dh, a NUL as the pair FFh 00h, and a key reference
    // without a character as FFh followed by its scan code, so <F2> gives FFh 3Ch. Triggers go in
    // CX with the scan code high and the character low, so <a> is 1E61h and <alt a> is 1E00h.
    const Case cases[] = {
        {"empty file", "", {}},
        {"only ignored lines", " <F1>=\"a\"\n\\x\nremark <F2>=\"b\"\n\n\r\n>\n=\"q\"\n", {}},
        {"closing quote is the last byte", "<F1>=\"dir\n\"", {{0x3B00, bytes_of("dir\r")}}},
        {"definition over three lines", "<F1>\n=\n\"abc\"\n", {{0x3B00, bytes_of("abc")}}},
        {"LF and CR LF line ends give the same text",
         "<F1>=\"a\nb\"\n<F2>=\"a\r\nb\"\r\n",
         {{0x3B00, {'a', 0x0D, 'b'}}, {0x3C00, {'a', 0x0D, 'b'}}}},
        {"carriage returns dropped anywhere", "<F\r1>\r=\r\"a\rb\"", {{0x3B00, bytes_of("ab")}}},
        {"empty text", "<F1>=\"\"\n", {{0x3B00, {}}}},
        {"all white space around the equals sign",
         "<F1>\t\v\f \n= \t\"x\"",
         {{0x3B00, bytes_of("x")}}},
        {"the rest of the line is ignored, even a definition",
         "<F1>=\"a\" <F2>=\"b\"\n<F3>=\"c\" remark\n",
         {{0x3B00, bytes_of("a")}, {0x3D00, bytes_of("c")}}},
        {"NUL byte in a text",
         std::string("<F1>=\"a\0b\"\n", 11),
         {{0x3B00, {'a', 0xFF, 0x00, 'b'}}}},
        {"key references and escapes in a text",
         "<alt a>=\"<F2>\\n\\r<Tab>\\t\\\"<\">\\<<<>\\\\<\\>\\b\\f\\q<^a><kp5>\"",
         {{0x1E00,
           {0xFF, 0x3C, 0x0D, 0x0D, 0x09, 0x09, '"', '"', '<', '<', '\\', '\\', 0x08, 0x0C, 'q',
            0x01, '5'}}}},
        {"greater-than sign is an ordinary character", "<a>=\"x>y\"", {{0x1E61, bytes_of("x>y")}}},
        {"backslash at a line end gives the line feed itself",
         "<F1>=\"a\\\nb\"",
         {{0x3B00, {'a', 0x0A, 'b'}}}},
        {"keys without a character are pairs",
         "<F1>=\"<Home><^@><alt f10>\"",
         {{0x3B00, {0xFF, 0x47, 0xFF, 0x03, 0xFF, 0x71}}}},
        {"bytes 80h to FEh stand for themselves",
         "<F1>=\"\x80\xFE\xA0\"",
         {{0x3B00, {0x80, 0xFE, 0xA0}}}},
        {"trigger with character code FFh is sent with 00h",
         "<^?>=\"a\"\n<\xFF>=\"b\"",
         {{0xFF00, bytes_of("a")}, {0x0000, bytes_of("b")}}},
        {"a trigger defined twice is handed on twice",
         "<F1>=\"a\"\n<F1>=\"b\"\n",
         {{0x3B00, bytes_of("a")}, {0x3B00, bytes_of("b")}}},
    };
    for (const Case& c : cases) {
        // Each block size gets a fresh 2000-byte resident, so no case sees records left behind by
        // another.
        for (const size_t chunk : chunks) {
            FakeResident resident(2000);
            const Load l = load(c.file, resident, chunk);
            EXPECT_EQ(l.status, 0) << c.what << " chunk " << chunk << "\n" << l.output;
            EXPECT_EQ(l.defines, c.defines) << c.what << " chunk " << chunk;
            // The expected remaining space comes from the fake's own count, so this checks the
            // listing's subtraction rather than any record size.
            const std::string tail = listing_tail(2000, 2000 - resident.used());
            // substr would throw std::out_of_range if the output were shorter than the tail, so
            // the length is asserted first.
            ASSERT_GE(l.output.size(), tail.size()) << c.what;
            EXPECT_EQ(l.output.substr(l.output.size() - tail.size()), tail) << c.what;
        }
    }
}

// Each unfinished tail follows one complete definition. The load must still end as complete with
// status 0, drop the unfinished part, and list only what was finished. A 1Ah byte ends the file
// wherever it falls, even inside a text.
TEST(LoadMacroFile, EndOfFileAnywhereDropsTheUnfinishedDefinition) {
    const std::string complete = "<F1>=\"ok\"\n";
    const std::string unfinished[] = {
        "<",
        "<F1",
        "<F1>",
        "<F1> \n ",
        "<F1>=",
        "<F1>=\"ab",
        "<F1>=\"a<F",
        "<F1>=\"a\\",
        "<F1>=\"ab\x1A\"\n<F2>=\"c\"\n",
        "<F3>=\"a\"\x1A\n<F2>=\"b\"",
        "<F2>\x1A=\"b\"",
    };
    for (const std::string& tail : unfinished) {
        for (const size_t chunk : chunks) {
            FakeResident resident;
            const Load l = load(complete + tail, resident, chunk);
            EXPECT_EQ(l.status, 0) << tail;
            // The 1Ah case after a complete definition keeps it; nothing else is sent.
            const size_t expected = tail.rfind("<F3>=\"a\"\x1A", 0) == 0 ? 2 : 1;
            EXPECT_EQ(l.defines.size(), expected) << tail << " chunk " << chunk;
            // The resident reports a table of 1000 bytes. Remaining space loses 7 bytes for the
            // two-byte text "ok" and 6 more for "a", so each record here costs five bytes beyond
            // its text.
            EXPECT_EQ(l.output, "\r\n<F1> = \"ok\"" +
                                    std::string(expected == 2 ? "\r\n<F3> = \"a\"" : "") +
                                    listing_tail(1000, expected == 2 ? 1000 - 7 - 6 : 1000 - 7))
                << tail;
        }
    }
}

// Each error ends the load with status 1 and the report alone, with no listing. Definitions
// completed before the error are still sent.
TEST(LoadMacroFile, SyntaxErrorsNameTheLineCountedFromZero) {
    struct Case {
        const char* what;
        std::string file;
        std::string output;
        size_t defines;
    };
    const Case cases[] = {
        {"no equals sign on the first line", "<F1> x\n", report(0, 44, ">"), 0},
        {"no quote on the third line", "\n\n<F1> = x\n", report(2, 46, ">"), 0},
        {"no quote after the single-character trigger", "<a>=x", report(0, 46, ">"), 0},
        {"line feeds before the offending character count", "<F1>\n\n\n\nx", report(4, 44, ">"), 0},
        {"unknown key name after a good definition", "<F1>=\"a\"\n\n<XYZ>=\"b\"\n",
         report(2, 218, "XYZ>"), 1},
        {"bad key reference inside the text", "<F1>=\"a\nb<KPX>\"", report(1, 198, "X>"), 0},
        {"empty lines and CR LF count once each", "\r\n\r\n\r\n<F1>?", report(3, 44, ">"), 0},
        {"the line of the closing \">\"", "<F1>=\"<F1\n>\"", report(1, 218, "\r\n>"), 0},
        {"high-bit blanks are no white space around \"=\"", "<F1>\xA0=\"a\"", report(0, 44, ">"),
         0},
        {"nor before the quote", "<F1>=\x89\"a\"", report(0, 46, ">"), 0},
    };
    for (const Case& c : cases) {
        for (const size_t chunk : chunks) {
            FakeResident resident;
            const Load l = load(c.file, resident, chunk);
            EXPECT_EQ(l.status, 1) << c.what;
            EXPECT_EQ(l.output, c.output) << c.what << " chunk " << chunk;
            EXPECT_EQ(l.defines.size(), c.defines) << c.what;
        }
    }
}

TEST(LoadMacroFile, LineNumberIsASigned16BitCount) {
    FakeResident resident;
    // 32768 line feeds take the count one past 32767, so it wraps and the report names line
    // -32768.
    const Load l = load(std::string(32768, '\n') + "<F1>x", resident);
    EXPECT_EQ(l.output, report(-32768, 44, ">"));
}

// Each <F1> in a text installs two bytes, so 127 of them plus "x" make exactly 255.
TEST(LoadMacroFile, TextsUpTo255BytesFitLongerOnesAreRefused) {
    std::string keys;
    for (int i = 0; i < 127; ++i)
        keys += "<F1>";
    {
        FakeResident resident;
        const Load l = load("<F2>=\"" + keys + "x\"\n", resident);
        EXPECT_EQ(l.status, 0);
        ASSERT_EQ(l.defines.size(), 1u);
        EXPECT_EQ(l.defines[0].second.size(), 255u);
    }
    struct Case {
        const char* what;
        std::string text;
        int line;
    };
    const Case cases[] = {
        {"a character after 255 bytes", keys + "xy\"", 0},
        {"a line break after 255 bytes", keys + "x\n\"", 1},
        {"a pair that would take bytes 255 and 256", std::string(254, 'a') + "<F1>\"", 0},
        {"256 plain characters", std::string(256, 'b') + "\"", 0},
    };
    for (const Case& c : cases) {
        FakeResident resident;
        const Load l = load("<F1>=\"ok\"\n<F2>=\"" + c.text + "\n", resident);
        EXPECT_EQ(l.status, 1) << c.what;
        EXPECT_EQ(l.output, report(c.line + 1, 120, "")) << c.what;
        EXPECT_EQ(l.defines.size(), 1u) << c.what << ": nothing cut short is sent";
    }
}

// Installed texts use FFh to start a pair, as the NUL and key reference cases show. A plain FFh,
// an escaped one, <FFh> and <^?> (the trigger FF00h in the first test) all stand for character
// code FFh, and each is refused with nothing sent.
TEST(LoadMacroFile, KeysWithCharacterCodeFFhInATextAreRefused) {
    const std::string texts[] = {"a\xFF", "\\\xFF", "<\xFF>", "<^?>", "x\n<^?>b"};
    for (const std::string& text : texts) {
        FakeResident resident;
        const Load l = load("<F1>=\"" + text + "\"\n", resident);
        EXPECT_EQ(l.status, 1) << text;
        const int line = text.find('\n') == std::string::npos ? 0 : 1;
        EXPECT_EQ(l.output, report(line, 121, "")) << text;
        EXPECT_TRUE(l.defines.empty()) << text;
    }
}

TEST(LoadMacroFile, RefusedDefinitionNamesTheLineOfItsClosingQuote) {
    FakeResident resident;
    resident.refuse_from = 1;
    const Load l = load("<F1>=\"a\"\n\n\n\n<F2>=\"x\ny\nz\"\n<F3>=\"never\"\n", resident);
    EXPECT_EQ(l.status, 1);
    EXPECT_EQ(l.output, "\r\nVORN error in line 6\r\n");
    EXPECT_EQ(l.defines.size(), 2u);
    ASSERT_EQ(resident.records.size(), 1u) << "definitions before the error stay installed";
    EXPECT_EQ(resident.records[0].trigger, 0x3B00);

    FakeResident absent;
    absent.installed = false;
    const Load gone = load("<F1>=\"a\"", absent);
    EXPECT_EQ(gone.output, "\r\nVORN error in line 0\r\n");
    EXPECT_EQ(gone.status, 1);

    FakeResident small(12);
    const Load full = load("<F1>=\"abc\"\n<F2>=\"d\"\n", small);
    EXPECT_EQ(full.output, "\r\nVORN error in line 1\r\n");
}

TEST(LoadMacroFile, OpenAndReadErrors) {
    FakeResident resident;
    MemorySource unopenable;
    unopenable.openable = false;
    FakeConsole console;
    // An unopenable file ends as failed with the open message and no line number, and the source
    // is asked once for the name exactly as given.
    EXPECT_EQ(load_macro_file("none.mac", TableStart::kept, console, unopenable, resident), LoadEnd::failed);
    EXPECT_EQ(console.bytes, "\r\nError opening macro file\r\n");
    EXPECT_EQ(unopenable.opened, std::vector<std::string>{"none.mac"});

    struct Case {
        size_t fail_at;
        size_t chunk;
        const char* output;
        size_t defines;
    };
    const Case cases[] = {
        {0, 512, "\r\nError reading macro file in line 0\r\n", 0},
        {12, 4, "\r\nError reading macro file in line 1\r\n", 1},
        {13, 512, "\r\nError reading macro file in line 1\r\n", 1},
    };
    for (const Case& c : cases) {
        FakeResident r;
        MemorySource source("<F1>=\"a\"\n<F2>=\"b\"\n");
        source.fail_at = c.fail_at;
        source.chunk = c.chunk;
        FakeConsole out;
        EXPECT_EQ(load_macro_file("keys.mac", TableStart::kept, out, source, r), LoadEnd::failed) << c.fail_at;
        EXPECT_EQ(out.bytes, c.output) << c.fail_at;
        EXPECT_EQ(r.calls_of(0x83).size(), c.defines) << c.fail_at;
    }
}

// The table is only touched after the open succeeds: an unopenable file makes no resident calls,
// so the old record stays. With emptied, function 80h is called between two 87h calls before the
// define, leaving only the new record. With kept there is no 80h call, and old and new records
// remain.
TEST(LoadMacroFile, TheTableIsEmptiedOnlyOnceTheFileIsOpen) {
    struct Case {
        bool openable;
        TableStart start;
        std::vector<uint8_t> functions;
        size_t records; // what the table holds afterwards
    };
    const Case cases[] = {
        {true, TableStart::emptied, {0x87, 0x80, 0x87, 0x83}, 1},
        {true, TableStart::kept, {0x87, 0x83}, 2},
        {false, TableStart::emptied, {}, 1},
        {false, TableStart::kept, {}, 1},
    };
    for (const Case& c : cases) {
        FakeResident resident;
        resident.records.push_back(vorn_test::make_record(0x3C00, {'o', 'l', 'd'}));
        MemorySource source("<F1>=\"a\"\n");
        source.openable = c.openable;
        FakeConsole console;
        const LoadEnd end = load_macro_file("keys.mac", c.start, console, source, resident);
        EXPECT_EQ(end, c.openable ? LoadEnd::complete : LoadEnd::failed);
        EXPECT_EQ(resident.functions(), c.functions) << c.openable;
        EXPECT_EQ(resident.records.size(), c.records) << c.openable;
    }
}

TEST(LoadMacroFile, NothingIsReadAfterTheEndMark) {
    FakeResident resident;
    // The 1Ah mark sits at byte 9, inside the first 16-byte block, so the 4000 bytes after it must
    // cause no second read.
    MemorySource source(std::string("<F1>=\"a\"\n\x1A") + std::string(4000, 'x'));
    source.chunk = 16;
    FakeConsole console;
    EXPECT_EQ(load_macro_file("keys.mac", TableStart::kept, console, source, resident), LoadEnd::complete);
    EXPECT_EQ(source.reads, 1);
}

TEST(LoadMacroFile, TheSampleFileLoadsWhole) {
    // VORN_SAMPLE_FILE must be defined as the sample's path. The file is read in binary so CR
    // bytes reach the loader unchanged.
    std::ifstream in(VORN_SAMPLE_FILE, std::ios::binary);
    ASSERT_TRUE(in) << VORN_SAMPLE_FILE;
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    FakeResident resident(2000);
    const Load l = load(file, resident);
    EXPECT_EQ(l.status, 0) << l.output;
    EXPECT_EQ(l.defines.size(), 14u);
    EXPECT_EQ(resident.records.size(), 14u);
    ASSERT_FALSE(l.defines.empty());
    EXPECT_EQ(l.defines[0], (Define{0x3B00, bytes_of("dir /w\r")}));
    EXPECT_EQ(l.defines[5], (Define{0x4000, {'"', '<', '\\', 'a', 'A', '9', '('}}));
}

TEST(LoadMacroFile, LongRunsOfCarriageReturnsAreDropped) {
    FakeResident resident;
    // 200000 CRs inside one text would far exceed the 255-byte limit if they counted, and the
    // 100000 between definitions must not disturb line handling.
    const std::string file = "<F1>=\"a" + std::string(200000, '\r') + "b\"\r\n" +
                             std::string(100000, '\r') + "<F2>=\"c\"";
    const Load l = load(file, resident);
    EXPECT_EQ(l.status, 0);
    EXPECT_EQ(l.defines, (std::vector<Define>{{0x3B00, bytes_of("ab")}, {0x3C00, bytes_of("c")}}));
}
