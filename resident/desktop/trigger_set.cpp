/*
 * Derives the sorted, duplicate-free keys a desktop player grabs from a trigger state, and diffs
 * two such sets into keys to release and keys to take.
 */
#include "resident/desktop/trigger_set.h"

#include <algorithm>
#include <iterator>

std::vector<uint16_t> grabbed_keys(const TriggerState& state) {
    std::vector<uint16_t> keys;
    if (state.expanding) {
        keys = state.triggers;
    }
    // The record key is taken also while expansion is off.
    if (state.record_key != no_record_key) {
        keys.push_back(state.record_key);
    }
    // Sorting and dropping duplicates lets grab_change use set_difference, and a record key that
    // is also a trigger is grabbed once.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

GrabChange grab_change(const TriggerState& before, const TriggerState& after) {
    const std::vector<uint16_t> old_keys = grabbed_keys(before);
    const std::vector<uint16_t> new_keys = grabbed_keys(after);
    GrabChange change;
    // For example, turning expansion off with triggers {3,5} and record key 9 gives old {3,5,9}
    // and new {9}, so 3 and 5 are released and nothing is taken.
    std::set_difference(old_keys.begin(), old_keys.end(), new_keys.begin(), new_keys.end(),
                        std::back_inserter(change.release));
    std::set_difference(new_keys.begin(), new_keys.end(), old_keys.begin(), old_keys.end(),
                        std::back_inserter(change.take));
    return change;
}
