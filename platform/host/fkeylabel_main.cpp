// fkeylabel on Linux: the terminal stands in for the PC's screen and
// keyboard, the LPT1 to LPT3 environment variables for its printer ports.

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "labelmaker/fkeylabel.h"
#include "platform/host/printer_ports.h"
#include "platform/host/terminal_screen.h"

namespace {

volatile sig_atomic_t stop_signal = 0;

void note_signal(int sig) {
    stop_signal = sig;
}

// Handlers without SA_RESTART, so that a wait for a key or for a printer is
// broken and the signal acted on at once, outside the handler.
void catch_stop_signals() {
    struct sigaction action {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
        sigaction(sig, &action, nullptr);
    }
    // A spooler command that has gone shows up as a write error instead.
    signal(SIGPIPE, SIG_IGN);
}

Terminal* terminal_in_use = nullptr;
HostPrinterPorts* printers_in_use = nullptr;
// Set once the program is on its way out by a signal: giving the ports back
// waits on them, and those waits must not start the way out again.
bool dying = false;

// Gives the terminal and the ports back, then ends the program by the
// signal, as if it had not been caught.
[[noreturn]] void die_of(int sig) {
    dying = true;
    if (terminal_in_use != nullptr) {
        terminal_in_use->restore();
    }
    if (printers_in_use != nullptr) {
        (void)printers_in_use->close_all();
    }
    signal(sig, SIG_DFL);
    raise(sig);
    _exit(128 + sig);
}

void act_on_signals() {
    if (stop_signal != 0 && !dying) {
        die_of(stop_signal);
    }
}

void terminal_closed() {
    die_of(SIGHUP);
}

// One line on standard error for a terminal the program cannot use.
void say_why_no_terminal(Terminal::Refusal refusal) {
    const char* type = std::getenv("TERM");
    switch (refusal) {
    case Terminal::Refusal::no_type:
        std::fputs("fkeylabel: TERM is not set; set it to your terminal's type "
                   "(for example TERM=xterm-256color)\n",
                   stderr);
        return;
    case Terminal::Refusal::unknown_type:
        std::fprintf(stderr,
                     "fkeylabel: unknown terminal type '%s' (TERM); set TERM to your "
                     "terminal's type (for example TERM=xterm-256color)\n",
                     type != nullptr ? type : "");
        return;
    case Terminal::Refusal::cannot_address:
        std::fprintf(stderr,
                     "fkeylabel: the terminal type '%s' (TERM) cannot place the cursor; "
                     "run fkeylabel in a full-screen terminal (for example "
                     "TERM=xterm-256color)\n",
                     type != nullptr ? type : "");
        return;
    case Terminal::Refusal::not_a_terminal:
    case Terminal::Refusal::none:
        break;
    }
    std::fputs("fkeylabel: needs a terminal\n", stderr);
}

} // namespace

int main() {
    std::setlocale(LC_ALL, "");
    catch_stop_signals();
    HostPrinterPorts printers(HostPrinterPorts::settings_from_environment(), act_on_signals);
    Terminal terminal(act_on_signals, terminal_closed);
    if (!terminal.opened()) {
        say_why_no_terminal(terminal.refusal());
        return 1;
    }
    terminal_in_use = &terminal;
    printers_in_use = &printers;
    const int status = fkeylabel_main(terminal, terminal, printers);
    terminal.restore();
    const std::string problems = printers.close_all();
    if (!problems.empty()) {
        std::fputs(problems.c_str(), stderr);
    }
    return status;
}
