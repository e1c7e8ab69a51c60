#pragma once
#include <string_view>

#include "labelmaker/labels.h"
#include "labelmaker/step.h"
#include "labelmaker/teletype.h"
#include "platform/keyboard.h"

// Shows the title screen and the ten label screens, F1 to F10, and stores
// every accepted answer in labels, replacing all that was there.
[[nodiscard]] Step enter_title_and_labels(Teletype& tty, Keyboard& keyboard, LabelSet& labels);

// The title screen's rule, shown again above every new try.
inline constexpr std::string_view title_rule =
    "            (IT MUST CONTAIN FEWER THAN 13 LETTERS/SPACES)";
