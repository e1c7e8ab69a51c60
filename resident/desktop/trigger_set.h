#pragma once
#include <cstdint>
#include <vector>

#include "resident/record/recorder.h"

// What a desktop macro player keeps of vr's table: the trigger keys,
// whether expansion is on, and the record key. The keys it grabs are the
// triggers while expansion is on, and the record key.
struct TriggerState {
    std::vector<uint16_t> triggers; // any order, no repeats
    bool expanding = true;
    // The key that starts and ends a recording (function 8Ch); no trigger
    // while it is the record key. 0000h: recording is off.
    uint16_t record_key = default_record_key;
};

// The grabs that move the player from `before` to `after`: keys to let go
// and keys to take, each sorted; a key held in both stays as it is.
struct GrabChange {
    std::vector<uint16_t> release;
    std::vector<uint16_t> take;
};

[[nodiscard]] std::vector<uint16_t> grabbed_keys(const TriggerState& state);
[[nodiscard]] GrabChange grab_change(const TriggerState& before, const TriggerState& after);
