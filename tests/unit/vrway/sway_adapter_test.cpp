// sway's adapter without a compositor: the key combinations vrway binds,
// the user's bindings read from sway's configuration text, sway's JSON,
// and the keymaps a macro is typed with, compiled as a client compiles them.
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>
#include <xkbcommon/xkbcommon.h>

#include "keys/key_strokes.h"
#include "platform/host/sway_bindings.h"
#include "platform/host/sway_ipc.h"
#include "platform/host/virtual_keyboard.h"

namespace {

// Each trigger is a PC key code, with the scan code in the high byte and the character in the low
// byte. key_stroke turns it into a keysym with modifiers, stroke_combo turns that into sway
// modifier flags plus a key, and combo_text spells the result as a bindsym line would. For
// example, 0x6B00 (Alt F4) becomes "Mod1+F4", and a code of zero gives an empty text.
TEST(SwayCombo, TriggersAsBindsymWritesThem) {
    struct Case {
        uint16_t trigger;
        const char* combo;
    };
    const Case cases[] = {
        {0x1E00, "Mod1+a"},    // <Alt A>
        {0x3D00, "F3"},        // <F3>
        {0x6B00, "Mod1+F4"},   // <Alt F4>
        {0x5400, "Shift+F1"},  // <Shift F1>
        {0x7300, "Ctrl+Left"}, // <^Left>
        {0x1E41, "Shift+a"},   // A: sway reads keysym names without regard to case
        {0x1E61, "a"},         // a
        {0x0221, "exclam"},    // !
        {0x4C00, "KP_Begin"},  // <KP5> with NumLock off
        {0x0000, ""},          // no key
    };
    for (const Case& c : cases) {
        EXPECT_EQ(combo_text(stroke_combo(key_stroke(c.trigger))), c.combo)
            << std::hex << c.trigger;
    }
}

TEST(SwayCombo, ReadsWhatItWritesAndTheUsersSpellings) {
    struct Case {
        const char* text;
        bool ok;
        SwayCombo combo;
    };
    // parse_combo accepts Alt, Control and Super as spellings, in any case, and lowers the key
    // name, so "Alt+A" equals "Mod1+a". It returns false for a text with no key, two keys, a
    // trailing plus or an unknown keysym name.
    const Case cases[] = {
        {"Mod1+a", true, {combo_mod1, 'a'}},
        {"Alt+A", true, {combo_mod1, 'a'}},
        {"alt+shift+a", true, {combo_mod1 | combo_shift, 'a'}},
        {"Control+Mod4+Return", true, {combo_ctrl | combo_mod4, 0xFF0D}},
        {"Super+Shift+q", true, {combo_mod4 | combo_shift, 'q'}},
        {"Mod1", false, {}},     // a modifier alone: no binding of vrway's kind
        {"Mod1+a+b", false, {}}, // two keys
        {"Mod1+", false, {}},
        {"Mod1+nosuchkey", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        SwayCombo combo;
        EXPECT_EQ(parse_combo(c.text, combo), c.ok) << c.text;
        // The combo is compared only after a successful parse, since what a failed parse leaves in
        // it is not checked.
        if (c.ok) {
            EXPECT_EQ(combo, c.combo) << c.text;
        }
    }
    // Alt F4 is written and read back to an equal combo, so combo_text and parse_combo agree on
    // their spelling.
    SwayCombo back;
    const SwayCombo made = stroke_combo(key_stroke(0x6B00));
    ASSERT_TRUE(parse_combo(combo_text(made), back));
    EXPECT_EQ(back, made);
}

TEST(SwayConfig, BindingsOfTheDefaultModeWithVariables) {
    // This text holds a comment line and variables. It has flags before the combo and a backslash
    // line continuation. It has a "resize" mode block, whose bindings are left out, and a
    // "default" mode block, whose bindings count. It also has a braced bindsym block, where each
    // inner line is a binding, and a bindcode line, which gives none. The six results keep the
    // order of the text.
    const std::string config = "# a comment: bindsym Mod1+z kill\n"
                               "set $mod Mod4\n"
                               "set $m Mod1\n"
                               "bindsym $mod+Return exec foot\n"
                               "bindsym --no-repeat $m+F4 kill\n"
                               "  bindsym --to-code Ctrl+q \\\n"
                               "      exec quit\n"
                               "mode \"resize\" {\n"
                               "    bindsym Left resize shrink width 10px\n"
                               "}\n"
                               "bindsym {\n"
                               "    Mod1+b exec b\n"
                               "    F9 exec nine\n"
                               "}\n"
                               "mode \"default\" {\n"
                               "    bindsym F8 exec eight\n"
                               "}\n"
                               "bindcode 10 exec one\n";
    const std::vector<ConfigBinding> found = config_bindings(config);
    std::vector<std::string> combos;
    for (const ConfigBinding& b : found) {
        combos.push_back(combo_text(b.combo));
    }
    EXPECT_EQ(combos,
              (std::vector<std::string>{"Mod4+Return", "Mod1+F4", "Ctrl+q", "Mod1+b", "F9", "F8"}));
    ASSERT_EQ(found.size(), 6U);
    // The stored line has its variable replaced and its flag kept, and the continuation is not
    // part of it.
    EXPECT_EQ(found[1].line, "bindsym --no-repeat Mod1+F4 kill");
}

TEST(SwayConfig, IncludedFilesAreReadWhereTheyStand) {
    // Included files share the variables; a file that includes itself
    // stops after a few rounds; a pattern may name several files.
    const std::vector<std::string> patterns_seen_expected = {"/etc/sway/config.d/*",
                                                             "~/.config/sway/keys", "self"};
    std::vector<std::string> patterns;
    // The reader records each pattern it is asked for and returns the texts of the files that
    // pattern names. Because $k is set inside an included file and then used by the main text's
    // next include, variables flow back out of included files.
    const IncludeReader include = [&patterns](const std::string& pattern) {
        patterns.push_back(pattern);
        if (pattern == "/etc/sway/config.d/*") {
            return std::vector<std::string>{"bindsym $mod+d exec menu\n",
                                            "set $k ~/.config/sway\n"};
        }
        if (pattern == "~/.config/sway/keys") {
            return std::vector<std::string>{"mode \"x\" {\nbindsym F1 nop\n}\nbindsym F2 nop\n"};
        }
        if (pattern == "self") {
            return std::vector<std::string>{"bindsym F3 nop\ninclude self\n"};
        }
        return std::vector<std::string>{};
    };
    const std::string config = "set $mod Mod4\n"
                               "include /etc/sway/config.d/*\n"
                               "include $k/keys\n"
                               "include self\n"
                               "bindsym $mod+q kill\n";
    std::vector<std::string> combos;
    for (const ConfigBinding& b : config_bindings(config, include)) {
        combos.push_back(combo_text(b.combo));
    }
    // F2 stands but F1 does not, because it sits in mode "x". The file "self" is read eight times
    // in all, and each reading adds one F3 before the nesting stops.
    EXPECT_EQ(combos, (std::vector<std::string>{"Mod4+d", "F2", "F3", "F3", "F3", "F3", "F3", "F3",
                                                "F3", "F3", "Mod4+q"}));
    // Only the first three requests are compared, because "self" is asked for again on every
    // round.
    EXPECT_EQ(std::vector<std::string>(patterns.begin(), patterns.begin() + 3),
              patterns_seen_expected);
    // Without a reader the main text alone is read.
    EXPECT_EQ(config_bindings(config).size(), 1U);
}

TEST(SwayJson, ScalarsInOrderWithEscapes) {
    // json_values flattens the JSON into scalar key/value pairs in document order, dropping the
    // nesting. Here that gives four pairs: success, success, parse_error and error. Booleans come
    // back as text with is_string false, and string escapes are decoded.
    const auto values = sway_ipc::json_values(
        R"([{"success":true},{"success":false,"parse_error":false,"error":"Unknown \"x\""}])");
    ASSERT_EQ(values.size(), 4U);
    EXPECT_EQ(values[0].key, "success");
    EXPECT_EQ(values[0].value, "true");
    EXPECT_FALSE(values[0].is_string);
    EXPECT_EQ(values[3].key, "error");
    EXPECT_EQ(values[3].value, "Unknown \"x\"");
    EXPECT_TRUE(values[3].is_string);

    const auto event = sway_ipc::json_values(
        R"({"change":"run","binding":{"command":"nop vrway 1E00","symbols":["a"],)"
        R"("config":"\u00fc\u2500\ud83d\ude00\n"}})");
    // The four pairs are change, command, the array's "a" and config.
    ASSERT_EQ(event.size(), 4U);
    EXPECT_EQ(event[1].key, "command");
    EXPECT_EQ(event[1].value, "nop vrway 1E00");
    EXPECT_EQ(event[2].key, ""); // an array's strings stand under no key
    EXPECT_EQ(event[3].value, "\xC3\xBC\xE2\x94\x80\xF0\x9F\x98\x80\n");
}

TEST(SwayJson, BrokenTextGivesWhatCameBeforeTheFault) {
    // Each text breaks at or after its second string, yet the first pair "a":"b" is still
    // returned.
    for (const char* broken : {R"({"a":"b","c":"unterminated)", R"({"a":"b","c":"\u12)",
                               R"({"a":"b","c":"\)", "{\"a\":\"b\","}) {
        const auto values = sway_ipc::json_values(broken);
        ASSERT_FALSE(values.empty()) << broken;
        EXPECT_EQ(values[0].value, "b") << broken;
    }
    EXPECT_EQ(sway_ipc::json_quote("say \"hi\"\\\n"), R"("say \"hi\"\\\u000a")");
}

// The context is declared before the keymap, so it is built first and freed last. The keymap stays
// null when compiling fails, which the tests check.
struct Compiled {
    std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context{
        xkb_context_new(XKB_CONTEXT_NO_FLAGS), xkb_context_unref};
    std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap{nullptr, xkb_keymap_unref};

    explicit Compiled(const std::string& text) {
        keymap.reset(xkb_keymap_new_from_string(
            context.get(), text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
    }
    [[nodiscard]] uint32_t keysym_of_code(uint32_t evdev) const {
        const xkb_keysym_t* syms = nullptr;
        // xkb keycodes are evdev codes plus 8. Layout 0, level 0 is read, and any result other
        // than exactly one keysym gives 0.
        const int n = xkb_keymap_key_get_syms_by_level(keymap.get(), evdev + 8, 0, 0, &syms);
        return n == 1 ? syms[0] : 0;
    }
};

TEST(MacroKeymap, EveryKeysymOnItsOwnKeyAndTheModifiersMapped) {
    // macro_keymap puts keysym i on evdev code i+1. The list mixes ASCII, a Latin-1 keysym, a
    // Unicode keysym, Return, and an uppercase letter on its own key.
    const std::vector<uint32_t> keysyms = {'a', 0xFC /* ü */, 0x1002500 /* ─ */, 0xFF0D, 'A'};
    const Compiled compiled(macro_keymap(keysyms));
    ASSERT_NE(compiled.keymap, nullptr);
    for (std::size_t i = 0; i < keysyms.size(); ++i) {
        EXPECT_EQ(compiled.keysym_of_code(static_cast<uint32_t>(i + 1)), keysyms[i]) << i;
    }
    // Shift, Control and Mod1 are the real modifiers 0, 2 and 3, the masks
    // the virtual keyboard sends.
    EXPECT_EQ(xkb_keymap_mod_get_index(compiled.keymap.get(), XKB_MOD_NAME_SHIFT), 0U);
    EXPECT_EQ(xkb_keymap_mod_get_index(compiled.keymap.get(), XKB_MOD_NAME_CTRL), 2U);
    EXPECT_EQ(xkb_keymap_mod_get_index(compiled.keymap.get(), XKB_MOD_NAME_ALT), 3U);
    // An empty keysym list still compiles to a keymap.
    EXPECT_NE(Compiled(macro_keymap({})).keymap, nullptr);
}

TEST(MacroKeymap, RunsKeepEachKeymapUnder256Keycodes) {
    std::vector<KeyStroke> strokes;
    // There are 600 strokes cycling through 300 keysyms, so every keysym appears twice, 300
    // strokes apart.
    for (uint32_t i = 0; i < 600; ++i) {
        strokes.push_back({0x1000100 + i % 300, 0}); // 300 distinct, each twice
    }
    // keymap_runs splits the strokes into consecutive runs. Each run has at most
    // keysyms_per_keymap distinct keysyms, and that count, with the offset of 8 and three more
    // codes, stays below 256 keycodes.
    const auto runs = keymap_runs(strokes);
    std::size_t total = 0;
    for (const auto& run : runs) {
        std::vector<uint32_t> distinct;
        for (const KeyStroke& s : run) {
            if (std::find(distinct.begin(), distinct.end(), s.keysym) == distinct.end()) {
                distinct.push_back(s.keysym);
            }
        }
        EXPECT_LE(distinct.size(), keysyms_per_keymap);
        EXPECT_LT(8 + distinct.size() + 3, 256U);
        ASSERT_NE(Compiled(macro_keymap(distinct)).keymap, nullptr);
        total += run.size();
    }
    // Three runs hold all 600 strokes.
    EXPECT_EQ(runs.size(), 3U);
    EXPECT_EQ(total, strokes.size());
    // A keysym repeated within a run counts once, so a, b, a is one run, and no strokes give no
    // runs.
    EXPECT_EQ(keymap_runs({{'a', 0}, {'b', 0}, {'a', 0}}).size(), 1U);
    EXPECT_TRUE(keymap_runs({}).empty());
}

} // namespace
