#pragma once
#include <cstdint>
#include <vector>

#include "channel/trigger_list.h"

// The keys a desktop player grabs are the triggers while expansion is on,
// none while it is off; and the record key.

// The grabs that move the player from `before` to `after`: keys to let go
// and keys to take, each sorted; a key held in both stays as it is.
struct GrabChange {
    std::vector<uint16_t> release;
    std::vector<uint16_t> take;
};

[[nodiscard]] std::vector<uint16_t> grabbed_keys(const TriggerState& state);
[[nodiscard]] GrabChange grab_change(const TriggerState& before, const TriggerState& after);
