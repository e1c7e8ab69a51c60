#pragma once
#include <string>

// Where the daemon's messages go once it runs: standard error in the
// foreground (which a service manager's journal keeps), syslog in the
// background, where standard error leads nowhere.
namespace vr_messages {

// From now on, messages go to syslog (facility user, tagged "vr").
void use_syslog();
// One message; `priority` is a syslog priority (LOG_INFO, LOG_WARNING...).
void say(int priority, const std::string& message);

} // namespace vr_messages
