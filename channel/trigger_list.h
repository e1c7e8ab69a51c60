#pragma once
#include <cstdint>
#include <vector>

#include "enhancer/record_key.h"

// What a macro player keeps of vr's table, as the watch and the trigger
// list (functions 8Ah, 8Bh and 8Ch) tell it: the trigger keys, whether
// expansion is on, and the record key.
struct TriggerState {
    std::vector<uint16_t> triggers; // any order, no repeats
    bool expanding = true;
    // The key that starts and ends a recording (function 8Ch); no trigger
    // while it is the record key. 0000h: recording is off.
    uint16_t record_key = default_record_key;
};
