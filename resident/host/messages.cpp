/*
 * Sends each message to standard error, prefixed "vr:", until use_syslog switches every later say
 * to syslog.
 */
#include "resident/host/messages.h"

#include <cstdio>
#include <syslog.h>

namespace vr_messages {

namespace {

bool to_syslog = false;

} // namespace

void use_syslog() {
    openlog("vr", LOG_PID | LOG_NDELAY, LOG_USER);
    to_syslog = true;
}

void say(int priority, const std::string& message) {
    if (to_syslog) {
        // The message goes as an argument, so its percent signs print as text rather than act as
        // directives.
        syslog(priority, "%s", message.c_str());
    } else {
        std::fprintf(stderr, "vr: %s\n", message.c_str());
    }
}

} // namespace vr_messages
