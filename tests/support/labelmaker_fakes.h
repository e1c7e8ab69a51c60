#pragma once
// Fakes of the label maker's platform interfaces for tests: a text screen
// of 25 rows that keeps every cell and the cursor, a keyboard that plays a
// script of key codes, and a printer that records the bytes it is sent and
// answers chosen statuses.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard.h"
#include "platform/printer.h"
#include "platform/screen.h"

namespace label_test {

// Key codes as the BIOS keyboard service reports them.
namespace keys {
constexpr uint16_t enter = 0x1C0D;
constexpr uint16_t esc = 0x011B;
constexpr uint16_t tab = 0x0F09;
constexpr uint16_t backspace = 0x0E08;
constexpr uint16_t del = 0x5300;
constexpr uint16_t ins = 0x5200;
constexpr uint16_t home = 0x4700;
constexpr uint16_t end = 0x4F00;
constexpr uint16_t ctrl_end = 0x7500;
constexpr uint16_t ctrl_home = 0x7700;
constexpr uint16_t ctrl_left = 0x7300;
constexpr uint16_t ctrl_right = 0x7400;
constexpr uint16_t left = 0x4B00;
constexpr uint16_t right = 0x4D00;
constexpr uint16_t up = 0x4800;
constexpr uint16_t down = 0x5000;
constexpr uint16_t f1 = 0x3B00;
constexpr uint16_t f10 = 0x4400;
constexpr uint16_t ctrl_c = 0x2E03;
constexpr uint16_t ctrl_break = 0x0000;
// A character key; the scan code does not matter to the label maker.
constexpr uint16_t character(char ch) {
    return static_cast<uint8_t>(ch);
}
} // namespace keys

// The text screen: 25 rows of `columns` cells, the cursor, and counts of
// what was asked of it. Writing outside the screen is recorded, not done.
class FakeScreen final : public Screen {
public:
    explicit FakeScreen(uint8_t width = 80) : width_(width) { blank_all(); }

    void set_text_mode() override { ++text_mode_sets; }
    uint8_t columns() override { return width_; }
    void clear() override {
        ++clears;
        blank_all();
        cursor_row = 0;
        cursor_col = 0;
    }
    void put_at(uint8_t row, uint8_t col, uint8_t ch) override {
        if (row >= rows || col >= width_) {
            ++writes_outside;
            return;
        }
        cells_[row][col] = static_cast<char>(ch);
    }
    void set_cursor(uint8_t row, uint8_t col) override {
        if (row >= rows || col >= width_) {
            ++writes_outside;
        }
        cursor_row = row;
        cursor_col = col;
    }
    void scroll_up() override {
        ++scrolls;
        cells_.erase(cells_.begin());
        cells_.emplace_back(width_, ' ');
    }
    void beep() override { ++beeps; }

    // One row with its trailing blanks removed.
    [[nodiscard]] std::string row_text(uint8_t row) const {
        std::string text = cells_.at(row);
        text.erase(text.find_last_not_of(' ') + 1);
        return text;
    }
    // Every row, trailing blanks removed, joined by line feeds; empty rows
    // at the bottom are left out.
    [[nodiscard]] std::string text() const {
        std::string all;
        size_t last = 0;
        for (uint8_t row = 0; row < rows; ++row) {
            if (!row_text(row).empty()) {
                last = row + 1u;
            }
        }
        for (size_t row = 0; row < last; ++row) {
            all += row_text(static_cast<uint8_t>(row));
            all += '\n';
        }
        return all;
    }

    uint8_t cursor_row = 0;
    uint8_t cursor_col = 0;
    int beeps = 0;
    int clears = 0;
    int scrolls = 0;
    int text_mode_sets = 0;
    int writes_outside = 0;

private:
    void blank_all() { cells_.assign(rows, std::string(width_, ' ')); }

    uint8_t width_;
    std::vector<std::string> cells_;
};

// Plays a script of key codes. Past the end of the script it hands out
// Ctrl-Break, which ends any dialogue that is waiting for an answer, and
// counts those reads so that a test can tell a script that ran short.
class ScriptedKeyboard final : public Keyboard {
public:
    ScriptedKeyboard& key(uint16_t code) {
        script.push_back(code);
        return *this;
    }
    ScriptedKeyboard& type(std::string_view text) {
        for (char ch : text) {
            key(keys::character(ch));
        }
        return *this;
    }
    // The characters of text, then RETURN.
    ScriptedKeyboard& line(std::string_view text) { return type(text).key(keys::enter); }

    bool key_ready() override { return true; }
    uint16_t read_key() override {
        if (before_read) {
            before_read(next);
        }
        if (next >= script.size()) {
            ++reads_past_end;
            return keys::ctrl_break;
        }
        return script[next++];
    }

    [[nodiscard]] bool all_read() const { return next == script.size() && reads_past_end == 0; }

    std::vector<uint16_t> script;
    size_t next = 0;
    int reads_past_end = 0;
    // Called before every read with the number of keys read so far.
    std::function<void(size_t)> before_read;
};

// LPT1: records every byte and answers `ready_status`, or `fault_status`
// from byte number `fault_from` (counted from 0) on; counts the ends of jobs
// and answers each with `end_status`.
class FakePrinter final : public PrinterPorts {
public:
    static constexpr uint8_t ready_status = status_not_busy | status_selected;
    static constexpr size_t never = static_cast<size_t>(-1);

    void initialise_listed_ports() override { ++initialisations; }
    bool lpt1_listed() override { return listed; }
    uint8_t send_lpt1(uint8_t byte) override {
        bytes.push_back(static_cast<char>(byte));
        return bytes.size() - 1 >= fault_from ? fault_status : ready_status;
    }
    uint8_t end_lpt1_job() override {
        ends.push_back(bytes.size());
        return end_status;
    }

    bool listed = true;
    size_t fault_from = never;
    uint8_t fault_status = 0;
    uint8_t end_status = ready_status;
    int initialisations = 0;
    std::vector<size_t> ends; // the bytes sent so far at each end of a job
    std::string bytes;
};

} // namespace label_test
