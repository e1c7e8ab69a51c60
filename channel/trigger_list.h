#pragma once
#include <cstdint>
#include <vector>

// What a macro player keeps of vr's table, as the watch and the trigger
// list (functions 8Ah and 8Bh) tell it: the trigger keys and whether
// expansion is on.
struct TriggerState {
    std::vector<uint16_t> triggers; // any order, no repeats
    bool expanding = true;
};
