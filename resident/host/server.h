#pragma once
#include "resident/host/install.h"
#include "resident/record/recorder.h"
#include "resident/table.h"

// The vr daemon's request loop: one thread, poll-based, many clients.
namespace vr_server {

// Blocks SIGTERM, SIGINT and SIGHUP and routes them to the request loop,
// which then ends; call before the loop (and before a fork).
void prepare_signals();
// Answers resident calls on the listening socket `listen_fd`, bound at
// `place` (whose socket file is `bound`), from clients of this user only,
// until one of the signals above arrives, a client asks it to end
// (function 89h), or the socket file is removed or replaced, or its
// directory renamed or removed (nobody could reach this daemon any more;
// a changed mode or time is no reason). Before the clients' connections are closed
// the socket is removed, if it is still this daemon's.
//
// A connection idle for $VR_IDLE_TIMEOUT_MS (default 60 s) is closed; at
// most max_clients are served, and a new client beyond that takes the
// place of one that may give way: first one whose frame, begun a second
// ago or more, is still not whole (however it trickles in), else the one
// idle longest; never one in the middle of a request begun within the last
// second or that made a call within the last second (nor a new one before
// its first request had a moment to arrive). When none may, new clients
// wait in the listening queue until one may.
// `record_key` is the record key the players are told of at first.
void serve(int listen_fd, const vr_install::Place& place, const vr_install::FileId& bound,
           ResidentTable& table, uint16_t record_key = default_record_key);

inline constexpr std::size_t max_clients = 128;

} // namespace vr_server
