#pragma once
#include <cstdint>

#include "resident/table.h"

// One request frame of the vr channel answered against the table: the
// resident interface's functions 80h to 87h and the daemon's own lookup.
namespace vr_frames {

enum class Outcome {
    answered,         // the answer is written
    answered_and_end, // written, and the daemon is to end (function 89h)
    refused,          // a function the daemon does not answer: nothing is
                      // written, and that connection is closed
};

// Answers the request frame `request` (vr_channel::request_size bytes)
// into `answer` (vr_channel::answer_size bytes).
[[nodiscard]] Outcome answer_frame(ResidentTable& table, const uint8_t* request, uint8_t* answer);

} // namespace vr_frames
