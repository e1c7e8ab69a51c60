#pragma once
#include <cstdint>

#include "resident/table.h"

// One request frame of the vr channel answered against the table: the
// resident interface's functions 80h to 87h and the daemon's own lookup.
namespace vr_frames {

// Answers the request frame `request` (vr_channel::request_size bytes)
// into `answer` (vr_channel::answer_size bytes). False, with nothing
// written, for a function the daemon does not answer: that connection is
// then closed.
[[nodiscard]] bool answer_frame(ResidentTable& table, const uint8_t* request, uint8_t* answer);

} // namespace vr_frames
