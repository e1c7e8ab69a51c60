#pragma once
// How the kit's long-running programs (vr, vrx) take the signals that end
// them: SIGTERM, SIGINT and SIGHUP go to a handler that only notes the stop
// and are blocked outside the program's wait, so that a stop arriving just
// before the wait is not missed; SIGPIPE is ignored, a lost peer being an
// answer, not an end.

#include <csignal>

// Routes the three stop signals to `handler` and blocks them; answers the
// signal mask from before, which lets them in, for the wait.
inline sigset_t route_stop_signals(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(signal_number, &action, nullptr);
        sigaddset(&blocked, signal_number);
    }
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t before;
    sigprocmask(SIG_BLOCK, &blocked, &before);
    return before;
}
