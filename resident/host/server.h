#pragma once
#include "resident/table.h"

// The vr daemon's request loop: one thread, poll-based, many clients.
namespace vr_server {

// Blocks SIGTERM, SIGINT and SIGHUP and routes them to the request loop,
// which then ends; call before the loop (and before a fork).
void prepare_signals();
// Answers resident calls on the listening socket `listen_fd` from clients
// of this user only, until one of the signals above arrives.
void serve(int listen_fd, ResidentTable& table);

} // namespace vr_server
