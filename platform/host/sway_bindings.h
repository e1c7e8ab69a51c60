#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "keys/key_strokes.h"

// sway's key bindings as vrway makes and reads them: a key combination is
// modifiers and one keysym, written "Mod1+a" as sway's bindsym takes it.
struct SwayCombo {
    uint32_t modifiers = 0; // combo_shift | combo_ctrl | combo_mod1 | ...
    uint32_t keysym = 0;    // 0: no key
    bool operator==(const SwayCombo&) const = default;
};

// The real modifiers, as bits in the order X11 and xkbcommon number them.
inline constexpr uint32_t combo_shift = 1U << 0;
inline constexpr uint32_t combo_lock = 1U << 1;
inline constexpr uint32_t combo_ctrl = 1U << 2;
inline constexpr uint32_t combo_mod1 = 1U << 3;
inline constexpr uint32_t combo_mod2 = 1U << 4;
inline constexpr uint32_t combo_mod3 = 1U << 5;
inline constexpr uint32_t combo_mod4 = 1U << 6;
inline constexpr uint32_t combo_mod5 = 1U << 7;

// The combination sway matches for `stroke`: a letter's capital is Shift
// and the letter (sway reads keysym names without regard to case).
[[nodiscard]] SwayCombo stroke_combo(const KeyStroke& stroke);

// `combo` as bindsym writes it ("Shift+Mod1+F4"); empty for no key.
[[nodiscard]] std::string combo_text(const SwayCombo& combo);

// Reads a bindsym key combination ("$mod+Shift+q" after the variables are
// put in); false when it is not one modifier list and one keysym.
[[nodiscard]] bool parse_combo(const std::string& text, SwayCombo& combo);

// A key binding of the user's sway configuration in the default mode.
struct ConfigBinding {
    SwayCombo combo;
    std::string line; // as written, e.g. "bindsym Mod1+F4 kill"
};

// The texts of the files an include line's pattern names (after the
// variables are put in), in the order sway reads them.
using IncludeReader = std::function<std::vector<std::string>(const std::string& pattern)>;

// The bindsym bindings of the configuration text `config` (what sway's
// GET_CONFIG answers: the main file alone) and of the files it includes,
// through `include`, that act in the default mode: variables set with
// "set" put in, comments and continued lines read as sway reads them,
// bindings in other modes left out, "bindsym { ... }" blocks read.
[[nodiscard]] std::vector<ConfigBinding> config_bindings(const std::string& config,
                                                         const IncludeReader& include = {});
