#pragma once
#include <string>

#include "resident/host/install.h"
#include "resident/table.h"

// The vr daemon's request loop: one thread, poll-based, many clients.
namespace vr_server {

// Blocks SIGTERM, SIGINT and SIGHUP and routes them to the request loop,
// which then ends; call before the loop (and before a fork).
void prepare_signals();
// Answers resident calls on the listening socket `listen_fd`, bound at
// `socket_path` (whose file is `bound`), from clients of this user only, until one of the signals
// above arrives or the socket file is removed or replaced (nobody could
// reach this daemon any more). True when the socket is still this
// daemon's, to be removed.
[[nodiscard]] bool serve(int listen_fd, const std::string& socket_path,
                         const vr_install::FileId& bound, ResidentTable& table);

} // namespace vr_server
