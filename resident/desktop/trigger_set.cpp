#include "resident/desktop/trigger_set.h"

#include <algorithm>
#include <iterator>

std::vector<uint16_t> grabbed_keys(const TriggerState& state) {
    if (!state.expanding) {
        return {};
    }
    std::vector<uint16_t> keys = state.triggers;
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

GrabChange grab_change(const TriggerState& before, const TriggerState& after) {
    const std::vector<uint16_t> old_keys = grabbed_keys(before);
    const std::vector<uint16_t> new_keys = grabbed_keys(after);
    GrabChange change;
    std::set_difference(old_keys.begin(), old_keys.end(), new_keys.begin(), new_keys.end(),
                        std::back_inserter(change.release));
    std::set_difference(new_keys.begin(), new_keys.end(), old_keys.begin(), old_keys.end(),
                        std::back_inserter(change.take));
    return change;
}
