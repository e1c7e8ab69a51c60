// fkeylabel on Linux: the terminal stands in for the PC's screen and
// keyboard, the LPT1 to LPT3 environment variables for its printer ports.

#include <clocale>
#include <csignal>
#include <cstdio>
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

// Gives the terminal and the ports back, then ends the program by the
// signal, as if it had not been caught.
[[noreturn]] void die_of(int sig) {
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
    if (stop_signal != 0) {
        die_of(stop_signal);
    }
}

void terminal_closed() {
    die_of(SIGHUP);
}

} // namespace

int main() {
    std::setlocale(LC_ALL, "");
    catch_stop_signals();
    HostPrinterPorts printers(HostPrinterPorts::settings_from_environment(), act_on_signals);
    // A printing job ends when the program next asks for a key.
    Terminal terminal(
        [&printers] {
            act_on_signals();
            printers.end_job();
        },
        terminal_closed);
    if (!terminal.opened()) {
        std::fputs("fkeylabel: needs a terminal\n", stderr);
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
