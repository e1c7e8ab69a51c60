// The answer line editor on arbitrary key sequences. Input: one byte for
// the screen (bit 0: 40 or 80 columns) and one for the row the prompt
// stands on, then keys: a byte below 20h picks one of the editing keys
// below, FFh takes the next two bytes as a raw key code, any other byte is
// that character. After every key: the line holds at most 255 characters,
// the cursor stands within it, the screen shows it, nothing is written
// off the screen.
#include <cstdint>
#include <string>

#include "labelmaker/answer_line.h"
#include "labelmaker/teletype.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/labelmaker_fakes.h"

namespace {

namespace keys = label_test::keys;

// ORDER: the key a byte below 20h stands for, by that byte.
constexpr uint16_t edit_keys[] = {
    keys::enter,
    keys::esc,
    keys::tab,
    keys::backspace,
    keys::del,
    keys::ins,
    keys::home,
    keys::end,
    keys::left,
    keys::right,
    keys::up,
    keys::down,
    keys::ctrl_end,
    keys::ctrl_home,
    keys::f1,
    keys::ctrl_left,
    keys::ctrl_right,
    0x47E0 /* grey Home */,
    0x4BE0 /* grey Left */,
    0x53E0 /* grey Del */,
};
// ORDER: end of the editing keys.

[[nodiscard]] std::vector<uint16_t> keys_from(const uint8_t* data, size_t size) {
    std::vector<uint16_t> script;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t byte = data[i];
        if (byte < sizeof edit_keys / sizeof edit_keys[0]) {
            script.push_back(edit_keys[byte]);
        } else if (byte == 0xFF && i + 2 < size) {
            script.push_back(static_cast<uint16_t>(data[i + 1] | data[i + 2] << 8));
            i += 2;
        } else if (byte >= 0x20) {
            script.push_back(keys::character(static_cast<char>(byte)));
        }
    }
    return script;
}

// Does the screen show `text` from screen position `at` on? Positions
// above the top row have scrolled away and are not looked at.
[[nodiscard]] bool screen_shows(const label_test::FakeScreen& screen, uint8_t columns, int32_t at,
                                std::string_view text) {
    std::string row;
    int32_t row_number = -1;
    for (size_t i = 0; i < text.size(); ++i, ++at) {
        if (at < 0)
            continue;
        if (at / columns != row_number) {
            row_number = at / columns;
            row = screen.row_text(static_cast<uint8_t>(row_number));
            row.resize(columns, ' ');
        }
        if (row[at % columns] != text[i])
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const uint8_t columns = (data[0] & 1) != 0 ? 40 : 80;
    label_test::FakeScreen screen(columns);
    label_test::ScriptedKeyboard keyboard;
    keyboard.script = keys_from(data + 2, size - 2);
    Teletype tty(screen);
    // The prompt "? " stands on some row, as it does after earlier answers.
    tty.move_to(static_cast<uint8_t>(data[1] % Screen::rows), 0);
    tty.write("? ");

    AnswerLine line;
    int32_t start = 0; // screen position of the line's first character
    int scrolls_at_start = 0;
    keyboard.before_read = [&](size_t) {
        FUZZ_CHECK(line.length <= AnswerLine::capacity);
        FUZZ_CHECK(screen.writes_outside == 0);
        // The line scrolls up with the screen.
        const int32_t now_at = start - columns * (screen.scrolls - scrolls_at_start);
        const int32_t cursor = screen.cursor_row * columns + screen.cursor_col - now_at;
        FUZZ_CHECK(cursor >= 0 && cursor <= line.length);
        FUZZ_CHECK(screen_shows(screen, columns, now_at, line.text()));
    };
    for (;;) {
        start = tty.row() * columns + tty.col();
        scrolls_at_start = screen.scrolls;
        if (edit_answer_line(tty, keyboard, line) == Step::stopped)
            break;
        FUZZ_CHECK(tty.col() == 0);
        // No printer control byte gets into an answer.
        for (char ch : line.text())
            FUZZ_CHECK(static_cast<uint8_t>(ch) >= 0x20);
        tty.write("? ");
    }
    FUZZ_CHECK(screen.writes_outside == 0);
    return 0;
}
