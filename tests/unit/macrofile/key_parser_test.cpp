/*
 * Tests char_scan and KeyParser::parse_key, which reads one key reference or escape from a
 * MacroStream and yields a 16-bit key code. parse puts the input in an in-memory source followed
 * by a "#tail" marker, opens the stream and runs parse_key with the chosen introducer. It gathers
 * the result, the code, the parser's failed check and shown text, and the stream's line number. On
 * success it also reads up to the marker, so tests can check that parse_key consumed the reference
 * exactly through its end.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "keys/char_scan.h"
#include "macrofile/key_parser.h"
#include "tests/support/vorn_fakes.h"

using vorn_test::MemorySource;

namespace {

struct Parsed {
    KeyResult result;
    uint16_t key;
    uint16_t failed_check;
    std::string shown; // the rest of the name the error report shows
    int16_t line;
    std::string rest; // what follows the parse in the file
};

// Runs parse_key on `input`, the characters after the introducer.
Parsed parse(const std::string& input, uint8_t introducer = '<') {
    // The marker gives a known stopping point, so anything parse_key leaves unread can be
    // collected as rest.
    MemorySource source(input + "#tail");
    MacroStream in(source);
    EXPECT_TRUE(in.open("keys.mac"));
    KeyParser parser;
    uint16_t key = 0;
    const KeyResult result = parser.parse_key(in, introducer, key);
    // failed_check and rest() are read after parse_key returns. p.rest is filled only on success,
    // because after an error the stream position is not checked.
    Parsed p{result, key, parser.failed_check(), parser.rest(), in.line_number(), {}};
    if (result == KeyResult::key) {
        for (int16_t c = in.next_char(); c != MacroStream::end && c != '#'; c = in.next_char())
            p.rest.push_back(static_cast<char>(c));
    }
    return p;
}

struct KeyCase {
    std::string name; // between "<" and ">"
    uint16_t key;
};

// Every name is closed with ">". An empty rest proves ">" was the last character parse_key
// consumed.
void expect_keys(const std::vector<KeyCase>& cases) {
    for (const KeyCase& c : cases) {
        const Parsed p = parse(c.name + ">");
        EXPECT_EQ(p.result, KeyResult::key) << "<" << c.name << ">: " << p.failed_check;
        EXPECT_EQ(p.key, c.key) << "<" << c.name << ">";
        EXPECT_EQ(p.rest, "") << "<" << c.name << "> must end at its \">\"";
    }
}

} // namespace

TEST(CharScan, UsLayoutRowsBothCharactersOfAKey) {
    struct Case {
        char c;
        uint8_t scan;
    };
    const Case cases[] = {
        {'1', 0x02},  {'!', 0x02}, {'2', 0x03}, {'@', 0x03},  {'9', 0x0A}, {'(', 0x0A}, {'0', 0x0B},
        {')', 0x0B},  {'-', 0x0C}, {'_', 0x0C}, {'=', 0x0D},  {'+', 0x0D}, {'q', 0x10}, {'Q', 0x10},
        {'p', 0x19},  {'[', 0x1A}, {'{', 0x1A}, {']', 0x1B},  {'}', 0x1B}, {'a', 0x1E}, {'A', 0x1E},
        {'l', 0x26},  {';', 0x27}, {':', 0x27}, {'\'', 0x28}, {'"', 0x28}, {'`', 0x29}, {'~', 0x29},
        {'\\', 0x2B}, {'|', 0x2B}, {'z', 0x2C}, {'Z', 0x2C},  {'m', 0x32}, {',', 0x33}, {'<', 0x33},
        {'.', 0x34},  {'>', 0x34}, {'/', 0x35}, {'?', 0x35},  {' ', 0x39}, {'^', 0x07}, {'&', 0x08},
    };
    // Both characters of a key share one code: '1' and '!' both give 0x02, and 'a' and 'A' both
    // give 0x1E.
    for (const Case& c : cases)
        EXPECT_EQ(char_scan(static_cast<uint8_t>(c.c)), c.scan) << c.c;
    // Characters no key of the table types get scan code 0.
    for (const int c : {0x00, 0x01, 0x1F, 0x7F, 0x80, 0xA0, 0xFF})
        EXPECT_EQ(char_scan(static_cast<uint8_t>(c)), 0) << c;
}

TEST(ParseKey, SingleCharacterFormKeepsItsCase) {
    // The single-character form keeps the typed byte as the low byte and puts char_scan's code in
    // the high byte, so "a" is 0x1E61 and "A" is 0x1E41. Bytes with no scan code, such as 0x01 or
    // 0xFF, keep a high byte of 0. Spaces and newlines before the character are skipped.
    expect_keys({
        {"a", 0x1E61},
        {"A", 0x1E41},
        {"9", 0x0A39},
        {"(", 0x0A28},
        {"\"", 0x2822},
        {"<", 0x333C},
        {"\\", 0x2B5C},
        {"=", 0x0D3D},
        {"F", 0x2146},
        {"K", 0x254B},
        {"^", 0x075E},
        {"  a", 0x1E61},
        {"\xA0\x8B"
         "b",
         0x3062},
        {"\n\nz", 0x2C7A},
        {"\x01", 0x0001},
        {"\x7F", 0x007F},
        {"\xFF", 0x00FF},
        {std::string(1, '\0'), 0x0000},
    });
}

TEST(ParseKey, MainNamesFunctionKeysAndKeypad) {
    // Names match in any case ("TAB", "tab" and "Tab" all give 0x0F09). Keypad names keep the
    // keypad character as the low byte, for example KP5 gives 0x4C35.
    expect_keys({
        {"TAB", 0x0F09},      {"tab", 0x0F09},   {"Tab", 0x0F09},
        {"RETURN", 0x1C0D},   {"ESC", 0x011B},   {"BACKSPACE", 0x0E08},
        {"HOME", 0x4700},     {"UP", 0x4800},    {"PGUP", 0x4900},
        {"LEFT", 0x4B00},     {"RIGHT", 0x4D00}, {"END", 0x4F00},
        {"DOWN", 0x5000},     {"PGDN", 0x5100},  {"INS", 0x5200},
        {"DEL", 0x5300},      {"F1", 0x3B00},    {"\xA0\x89\x8D\tF1", 0x3B00},
        {"ALT\xA0Q", 0x1000}, {"f2", 0x3C00},    {"F9", 0x4300},
        {"F10", 0x4400},      {"F0", 0x3A00},    {" F1", 0x3B00},
        {"\nF1", 0x3B00},     {"F ", 0x2A00},    {"KP0", 0x5230},
        {"KP1", 0x4F31},      {"KP2", 0x5032},   {"KP3", 0x5133},
        {"KP4", 0x4B34},      {"kp5", 0x4C35},   {"KP6", 0x4D36},
        {"KP7", 0x4737},      {"KP8", 0x4838},   {"KP9", 0x4939},
        {"KP+", 0x4E2B},      {"KP-", 0x4A2D},   {"KP.", 0x532E},
    });
}

TEST(ParseKey, CtrlAltAndShiftNames) {
    // Alt letters keep the letter's scan code with a zero low byte, as "ALT A" gives 0x1E00.
    // Spaces after ALT or SHIFT are optional ("ALTA", "ALT  A"). Under Ctrl, Alt and Shift, "F0"
    // gives the same code as "F10".
    expect_keys({
        {"^a", 0x1E01},        {"^A", 0x1E01},       {"^@", 0x0300},       {"^\\", 0x2B1C},
        {"^^", 0x071E},        {"^Z", 0x2C1A},       {"^[", 0x1A1B},       {"^]", 0x1B1D},
        {"^_", 0x0C1F},        {"^?", 0xFFFF},       {"^1", 0xFFF1},       {"^F", 0x2106},
        {"^F1", 0x5E00},       {"^F9", 0x6600},      {"^F10", 0x6700},     {"^F0", 0x6700},
        {"^PRTSC", 0x7200},    {"^LEFT", 0x7300},    {"^RIGHT", 0x7400},   {"^END", 0x7500},
        {"^PGDN", 0x7600},     {"^HOME", 0x7700},    {"^PGUP", 0x8400},    {"^BACKSPACE", 0x0E7F},
        {"^\x80", 0x0040},     {"alt a", 0x1E00},    {"ALT A", 0x1E00},    {"ALTA", 0x1E00},
        {"ALT  A", 0x1E00},    {"ALT Z", 0x2C00},    {"ALT F", 0x2100},    {"ALT 1", 0x7800},
        {"ALT 9", 0x8000},     {"ALT 0", 0x8100},    {"ALT-", 0x8200},     {"ALT =", 0x8300},
        {"ALT F1", 0x6800},    {"ALT F9", 0x7000},   {"ALT F10", 0x7100},  {"ALTF0", 0x7100},
        {"SHIFT TAB", 0x0F00}, {"SHIFTTAB", 0x0F00}, {"shift f1", 0x5400}, {"SHIFT F9", 0x5C00},
        {"SHIFT F10", 0x5D00}, {"SHIFT F0", 0x5D00},
    });
}

TEST(ParseKey, SyntaxErrorsReportTheirLoadSourceLineAndTheRestOfTheName) {
    struct ErrorCase {
        std::string name;
        int source_line;
        std::string b;
    };
    // shown is the unread rest of the name in upper case, ">" included: "space bar" stops after
    // "S" and shows "PACE BAR>". "ALT" and "SHIFT F" show nothing.
    const ErrorCase cases[] = {
        {"XYZ", 218, "XYZ>"},
        {"", 218, ">"},
        {"   ", 218, ">"},
        {"F1 ", 218, " >"},
        {"F11", 218, "1>"},
        {"TABX", 218, "X>"},
        {"space bar", 294, "PACE BAR>"},
        {"KEY", 182, "Y>"},
        {"KPX", 198, "X>"},
        {"KP 5", 198, " 5>"},
        {"KP*", 198, "*>"},
        {"KP", 198, ">"},
        {"kp,", 198, ",>"},
        {"ALT-Q", 250, "Q>"},
        {"ALT-A", 250, "A>"},
        {"ALT", 250, ""},
        {"ALT #", 246, ">"},
        {"ALT ^", 246, ">"},
        {"AB", 228, "B>"},
        {"a ", 228, " >"},
        {"^ A", 286, " A>"},
        {"^XYZ", 286, "XYZ>"},
        {"^HOMEX", 218, "X>"},
        {"SHIFT A", 299, "A>"},
        {"SHIFT", 299, ">"},
        {"SHIFT F", 218, ""},
        {"F1\n", 218, "\n>"}, // the console writes it as CR LF
    };
    for (const ErrorCase& c : cases) {
        const Parsed p = parse(c.name + ">");
        EXPECT_EQ(p.result, KeyResult::syntax_error) << "<" << c.name << ">";
        EXPECT_EQ(p.failed_check, c.source_line) << "<" << c.name << ">";
        EXPECT_EQ(p.shown, c.b) << "<" << c.name << ">";
        EXPECT_EQ(p.line, c.name.find('\n') == std::string::npos ? 0 : 1) << "<" << c.name << ">";
    }
}

TEST(ParseKey, NameLengthLimit) {
    // 79 characters are read and then judged as a name.
    const Parsed judged = parse(std::string(79, 'x') + ">");
    EXPECT_EQ(judged.failed_check, 218);
    // The 79 lowercase x's come back in upper case, as all shown text does.
    EXPECT_EQ(judged.shown, std::string(79, 'X') + ">");
    // The 80th character without ">" raises 157; no name is shown.
    const Parsed long_name = parse(std::string(80, 'x') + ">");
    EXPECT_EQ(long_name.result, KeyResult::syntax_error);
    EXPECT_EQ(long_name.failed_check, 157);
    EXPECT_EQ(long_name.shown, "");
    // The line is that of the 80th character.
    const Parsed over_lines = parse(std::string(79, '\n') + "x>");
    EXPECT_EQ(over_lines.failed_check, 157);
    EXPECT_EQ(over_lines.line, 79);
}

TEST(ParseKey, EscapesAreMatchedAsWritten) {
    struct EscapeCase {
        std::string after;
        uint16_t key;
    };
    // After the escape, n, r, t, b and f give named keys (n and r both give RETURN's 0x1C0D). Any
    // other character, even N or R, becomes itself with a zero high byte.
    const EscapeCase cases[] = {
        {"n", 0x1C0D},    {"r", 0x1C0D},  {"t", 0x0F09},    {"b", 0x0E08},
        {"f", 0x260C},    {"\\", 0x2B5C}, {"N", 0x004E},    {"R", 0x0052},
        {"\"", 0x0022},   {"<", 0x003C},  {">", 0x003E},    {"0", 0x0030},
        {"q", 0x0071},    {"\n", 0x000A}, {"\xFF", 0x00FF}, {std::string(1, '\0'), 0x0000},
        {"\r\n", 0x000A},
    };
    for (const EscapeCase& c : cases) {
        const Parsed p = parse(c.after + "x", '\\');
        EXPECT_EQ(p.result, KeyResult::key) << c.after;
        EXPECT_EQ(p.key, c.key) << c.after;
        EXPECT_EQ(p.rest, "x") << c.after << ": an escape takes one character";
        // "\r\n" gives the same key and line as a bare newline and leaves "x" as the rest, so the
        // pair reaches the parser as one character.
        EXPECT_EQ(p.line, c.key == 0x000A ? 1 : 0) << c.after;
    }
}

TEST(ParseKey, EndOfFileInsideAReferenceOrEscapeIsReportedNotActedOn) {
    struct EofCase {
        uint8_t introducer;
        std::string input;
    };
    // Each input ends before a closing ">" or right after the introducer, so parse_key meets the
    // end of the stream.
    const EofCase cases[] = {{'<', "F1"}, {'<', ""}, {'<', "ALT F"}, {'<', "\n\n"}, {'\\', ""}};
    for (const EofCase& c : cases) {
        MemorySource source(c.input);
        MacroStream in(source);
        ASSERT_TRUE(in.open("keys.mac"));
        KeyParser parser;
        uint16_t key = 0;
        EXPECT_EQ(parser.parse_key(in, c.introducer, key), KeyResult::end_of_input) << c.input;
        EXPECT_FALSE(in.read_failed()) << c.input;
        // Reading again after end_of_input still yields end, so the parser did not push anything
        // back or move the stream on.
        EXPECT_EQ(in.next_char(), MacroStream::end) << "the end stays the end: " << c.input;
    }
}
