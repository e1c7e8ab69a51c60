// What vrway reads from sway, on arbitrary bytes: the JSON of its replies
// and events, and the configuration text its GET_CONFIG reply holds.
// Invariants: reading never fails hard, a JSON string read back from its
// quoted form is itself, and every binding read from a configuration is a
// key combination that reads back as itself from the way vrway writes it
// (the record of bindings is read back that way).
#include <cstdint>
#include <string>

#include "platform/host/sway_bindings.h"
#include "platform/host/sway_ipc.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    for (const sway_ipc::JsonValue& value : sway_ipc::json_values(input)) {
        FUZZ_CHECK(value.key.size() <= input.size() * 4);
        if (value.is_string && value.value.find('\0') == std::string::npos) {
            const auto back = sway_ipc::json_values(sway_ipc::json_quote(value.value));
            FUZZ_CHECK(back.size() == 1 && back[0].value == value.value);
        }
    }
    for (const ConfigBinding& binding : config_bindings(input)) {
        FUZZ_CHECK(binding.combo.keysym != 0);
        const std::string text = combo_text(binding.combo);
        SwayCombo back;
        if (!text.empty() && (binding.combo.modifiers &
                              ~(combo_shift | combo_ctrl | combo_mod1 | combo_mod4)) == 0) {
            FUZZ_CHECK(parse_combo(text, back) && back == binding.combo);
        }
    }
    return 0;
}
