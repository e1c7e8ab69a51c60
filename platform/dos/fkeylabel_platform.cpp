#include "platform/dos/fkeylabel_platform.h"

extern "C" const uint8_t break_isr[];

namespace {

constexpr uint8_t attribute_grey = 0x07;
constexpr uint8_t last_row = Screen::rows - 1;
constexpr uint8_t bel = 0x07;

// Interrupt 10h with AX, BX, CX, DX in; AX out. BP is saved around it: some
// BIOSes lose it in the scroll functions.
uint16_t video(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    asm volatile("pushl %%ebp\n\t"
                 "int $0x10\n\t"
                 "popl %%ebp"
                 : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx)
                 :
                 : "si", "di", "memory", "cc");
    return ax;
}

[[nodiscard]] uint16_t row_col(uint8_t row, uint8_t col) {
    return static_cast<uint16_t>(row << 8 | col);
}

[[nodiscard]] uint8_t high(uint16_t word) {
    return static_cast<uint8_t>(word >> 8);
}

// Interrupt 17h: AH = function, AL = byte, DX = port; AH of the answer.
[[nodiscard]] uint8_t printer(uint8_t function, uint8_t byte, uint16_t port) {
    uint16_t ax = static_cast<uint16_t>(function << 8 | byte);
    asm volatile("int $0x17" : "+a"(ax) : "d"(port) : "memory", "cc");
    return high(ax);
}

} // namespace

void BiosScreen::set_text_mode() {
    // Function 0Fh: AL = the mode, AH = its number of columns. Bit 7 of AL
    // is the "screen not cleared" flag of the last mode setting, not part
    // of the mode; a monochrome display in graphics (0Fh) can show only the
    // monochrome text mode.
    uint16_t current = video(0x0f00);
    constexpr uint8_t keep_screen_flag = 0x80;
    constexpr uint8_t mono_text = 7;
    constexpr uint8_t mono_graphics = 0x0f;
    auto mode = static_cast<uint8_t>(current & ~keep_screen_flag);
    if (mode == mono_graphics) {
        mode = mono_text;
    }
    columns_ = high(current) <= 40 ? 40 : 80;
    bool text = mode <= 3 || mode == mono_text;
    uint8_t text_mode = text ? mode : (columns_ == 40 ? 1 : 3);
    video(text_mode);
    clear();
}

void BiosScreen::clear() {
    // Function 06h with AL = 0 blanks the whole window in the attribute of BH.
    video(0x0600, attribute_grey << 8, 0, row_col(last_row, static_cast<uint8_t>(columns_ - 1)));
    set_cursor(0, 0);
}

void BiosScreen::put_at(uint8_t row, uint8_t col, uint8_t ch) {
    // Function 09h writes at the cursor: move there, write, move back.
    video(0x0200, 0, 0, row_col(row, col));
    video(static_cast<uint16_t>(0x0900 | ch), attribute_grey, 1);
    video(0x0200, 0, 0, row_col(cursor_row_, cursor_col_));
}

void BiosScreen::set_cursor(uint8_t row, uint8_t col) {
    cursor_row_ = row;
    cursor_col_ = col;
    video(0x0200, 0, 0, row_col(row, col));
}

void BiosScreen::scroll_up() {
    video(0x0601, attribute_grey << 8, 0, row_col(last_row, static_cast<uint8_t>(columns_ - 1)));
}

void BiosScreen::beep() {
    // Teletype output of BEL sounds the speaker and moves nothing.
    video(0x0e00 | bel);
}

bool BiosKeyboard::key_ready() {
    uint16_t ax = 0x0100;
    bool none = false;
    asm volatile("int $0x16" : "+a"(ax), "=@ccz"(none) : : "memory");
    return !none;
}

uint16_t BiosKeyboard::read_key() {
    uint16_t ax = 0x0000;
    asm volatile("int $0x16" : "+a"(ax) : : "memory", "cc");
    return ax;
}

void BiosPrinters::initialise_listed_ports() {
    constexpr uint16_t bios_data = 0x40;
    constexpr uint16_t lpt1_at = 0x08;
    for (uint16_t port = 0; port < 3; ++port) {
        uint16_t address = dos::peek_word(bios_data, static_cast<uint16_t>(lpt1_at + 2 * port));
        if (address == 0) {
            continue;
        }
        if (port == 0) {
            lpt1_listed_ = true;
        }
        (void)printer(0x01, 0, port);
    }
}

uint8_t BiosPrinters::send_lpt1(uint8_t byte) {
    return printer(0x00, byte, 0);
}

// Interrupt 23h is taken first and given back last. DOS gives 23h back
// itself when it ends the program, but never 1Bh: were 1Bh ours while 23h
// was not, a Ctrl-C that DOS sees during the other setting (BREAK=ON) would
// end the program and leave 1Bh pointing into freed memory.
BreakGuard::BreakGuard() : old_break_(dos::get_vector(0x1b)), old_ctrl_c_(dos::get_vector(0x23)) {
    const dos::FarPointer ours{static_cast<uint16_t>(reinterpret_cast<uintptr_t>(break_isr)),
                               dos::own_segment()};
    dos::set_vector(0x23, ours);
    dos::set_vector(0x1b, ours);
}

BreakGuard::~BreakGuard() {
    dos::set_vector(0x1b, old_break_);
    dos::set_vector(0x23, old_ctrl_c_);
}
