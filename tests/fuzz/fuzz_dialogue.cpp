// The whole label maker on arbitrary key sequences, with a printer that
// may fail from a chosen byte on. Input: one byte for the screen width
// (bit 0: 40 or 80 columns), two for the printer (the byte number of the
// first fault, FFFFh for none, little-endian), one for the fault's status
// byte, then keys as the answer line target reads them. The dialogue must
// end (the keyboard answers Ctrl-Break once the keys run out), with a
// proper exit status, having written nothing off the screen and sent
// nothing to an LPT1 that is not there.
#include <cstdint>
#include <vector>

#include "labelmaker/fkeylabel.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/labelmaker_fakes.h"

namespace {

namespace keys = label_test::keys;

// ORDER: the key a byte below 18h stands for, by that byte.
constexpr uint16_t edit_keys[] = {
    keys::enter,     keys::esc,        keys::tab,      keys::backspace,  keys::del,
    keys::ins,       keys::home,       keys::end,      keys::left,       keys::right,
    keys::up,        keys::down,       keys::ctrl_end, keys::ctrl_home,  keys::f1,
    keys::ctrl_left, keys::ctrl_right, keys::ctrl_c,   keys::ctrl_break, keys::f10,
    0x0231 /* 1 */,  0x0332 /* 2 */,   0x0433 /* 3 */, 0x342E /* . */,
};
// ORDER: end of the editing keys.
constexpr size_t edit_key_count = sizeof edit_keys / sizeof edit_keys[0];

[[nodiscard]] std::vector<uint16_t> keys_from(const uint8_t* data, size_t size) {
    std::vector<uint16_t> script;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] < edit_key_count) {
            script.push_back(edit_keys[data[i]]);
        } else if (data[i] >= 0x20) {
            script.push_back(keys::character(static_cast<char>(data[i])));
        }
    }
    return script;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) {
        return 0;
    }
    label_test::FakeScreen screen((data[0] & 1) != 0 ? 40 : 80);
    label_test::FakePrinter printer;
    const auto fault_from = static_cast<uint16_t>(data[1] | data[2] << 8);
    if (fault_from != 0xFFFF) {
        printer.fault_from = fault_from;
        printer.fault_status = data[3];
    }
    printer.listed = (data[0] & 2) == 0;
    label_test::ScriptedKeyboard keyboard;
    keyboard.script = keys_from(data + 4, size - 4);
    // Once the keys are spent every read is a Ctrl-Break; a dialogue that
    // keeps reading long after that does not end.
    keyboard.before_read = [&](size_t) { FUZZ_CHECK(keyboard.reads_past_end < 1000); };

    const int status = fkeylabel_main(screen, keyboard, printer);

    FUZZ_CHECK(status == 0 || status == 1);
    FUZZ_CHECK(screen.writes_outside == 0);
    FUZZ_CHECK(printer.listed || printer.bytes.empty());
    return 0;
}
