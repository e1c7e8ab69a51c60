#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "resident/term/macro_typing.h"

namespace {

// A terminal description in little: F1, F5, Up and End as xterm has them in
// application mode, Shift-Tab; nothing else.
std::string described(uint8_t scan) {
    switch (scan) {
    case 0x3B:
        return "\033OP";
    case 0x3F:
        return "\033[15~";
    case 0x48:
        return "\033OA";
    case 0x4F:
        return "\033[4~";
    case 0x0F:
        return "\033[Z";
    default:
        return {};
    }
}

TextBuffer text_of(std::string_view bytes) {
    TextBuffer text{};
    std::memcpy(text.bytes, bytes.data(), bytes.size());
    return text;
}

std::string typed(std::string_view bytes, bool application = false) {
    std::string out;
    type_macro_text(text_of(bytes), application, described, out);
    return out;
}

TEST(MacroTyping, EachKindOfTextByteTypesWhatTheKeyWould) {
    const struct {
        std::string_view text;
        std::string_view typed;
    } cases[] = {
        {"", ""},
        {"dir /w\r", "dir /w\r"},
        {"a\nb\tc\x01\x1b\x7f", "a\nb\tc\x01\x1b\x7f"},       // control characters as themselves
        {"\x82\xc4\xfe", "\xc3\xa9\xe2\x94\x80\xe2\x96\xa0"}, // the PC character set as UTF-8
        {"\xff\x3b", "\033OP"},                               // F1 from the description
        {"\xff\x3f", "\033[15~"},
        {"\xff\x0f", "\033[Z"},             // Shift-Tab
        {"\xff\x1e\xff\x2d", "\033a\033x"}, // Alt-A, Alt-X
        {"\xff\x78\xff\x83", "\0331\033="}, // Alt-1, Alt-=
        {"\xff\x1c", "\033\r"},             // Alt-Return
        {std::string_view("a\xff\x00"
                          "b",
                          4),
         std::string_view("a\0b", 3)}, // a NUL goes on
        {"\xff\x3c", ""},              // F2: not in this description
        {"\xff\xfe"
         "x",
         "x"}, // no key has scan code FEh
    };
    for (const auto& c : cases) {
        EXPECT_EQ(typed(c.text), std::string(c.typed))
            << testing::PrintToString(std::string(c.text));
    }
}

TEST(MacroTyping, CursorKeysFollowTheCursorKeyMode) {
    EXPECT_EQ(typed("\xff\x48", false), "\033[A");
    EXPECT_EQ(typed("\xff\x48", true), "\033OA");
    // A description in normal-mode form is turned the other way.
    EXPECT_EQ(in_cursor_key_mode("\033[D", true), "\033OD");
    EXPECT_EQ(in_cursor_key_mode("\033OH", false), "\033[H");
    // Sequences that are no cursor key's stay as they are.
    EXPECT_EQ(typed("\xff\x4f", true), "\033[4~");
    EXPECT_EQ(in_cursor_key_mode("\033OP", false), "\033OP");
    EXPECT_EQ(in_cursor_key_mode("\033[1;5A", true), "\033[1;5A");
}

TEST(MacroTyping, NothingPastTheBufferIsRead) {
    TextBuffer full{};
    std::memset(full.bytes, 'x', sizeof full.bytes); // no terminator at all
    std::string out;
    type_macro_text(full, false, described, out);
    EXPECT_EQ(out, std::string(256, 'x'));

    TextBuffer cut{};
    std::memset(cut.bytes, 'y', sizeof cut.bytes);
    cut.bytes[255] = 0xFF; // a pair cut off by the buffer's end
    out.clear();
    type_macro_text(cut, false, described, out);
    EXPECT_EQ(out, std::string(255, 'y'));
}

TEST(MacroTyping, ALongestMacroTypesEveryByte) {
    const std::string text(255, 'q');
    EXPECT_EQ(typed(text), text);
}

} // namespace
