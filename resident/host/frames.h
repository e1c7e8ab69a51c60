#pragma once
#include <cstdint>

#include "resident/record/recorder.h"
#include "resident/table.h"

// One request frame of the vr channel answered against the table: the
// resident interface's functions 80h to 87h and the daemon's own lookup,
// watch and trigger list.
namespace vr_frames {

enum class Outcome {
    answered,         // the answer is written
    answered_and_end, // written, and the daemon is to end (function 89h)
    refused,          // a function the daemon does not answer: nothing is
                      // written, and that connection is closed
    watching,         // a watch (function 8Ah) for a change yet to come:
                      // nothing is written; answer_watch() writes it once
                      // the change count differs from watched_count
};

// What watchers are told: a count that moves on with every change of the
// table's triggers, texts or expansion state (16 bits, wrapping).
struct Changes {
    uint16_t count = 0;
    uint16_t watched_count = 0; // CX of the last watch left waiting
    // The record key the players are told of (function 8Ch); 0000h while
    // recording is off.
    uint16_t record_key = default_record_key;
};

// Answers the request frame `request` (vr_channel::request_size bytes)
// into `answer` (vr_channel::answer_size bytes), counting the changes it
// makes into `changes`.
[[nodiscard]] Outcome answer_frame(ResidentTable& table, Changes& changes, const uint8_t* request,
                                   uint8_t* answer);

// The answer of a watch: the change count now, expansion on or off and
// the number of records.
void answer_watch(ResidentTable& table, const Changes& changes, uint8_t* answer);

} // namespace vr_frames
