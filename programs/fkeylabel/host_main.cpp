// fkeylabel on Linux: the terminal stands in for the PC's screen and
// keyboard, the LPT1 to LPT3 environment variables for its printer ports.

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "labelmaker/fkeylabel.h"
#include "platform/host/printer_ports.h"
#include "platform/host/terminal_screen.h"

#ifndef KIT_VERSION
#define KIT_VERSION "1.0.0"
#endif

namespace {

constexpr int status_usage = 2;

constexpr const char* usage_text =
    "usage: fkeylabel\n"
    "Leads through full-screen prompts for a title and two labels for each of the\n"
    "function keys F1 to F10, then prints a label overlay on LPT1 as often as\n"
    "wanted. The environment variables LPT1, LPT2 and LPT3 name the printer ports\n"
    "(a device, a file, or |command), FKEYLABEL_LPT_TIMEOUT_MS their time-out.\n"
    "  --help      this text\n"
    "  --version   the version\n";

// The program takes no arguments; on Linux it answers --help and --version.
// Returns the exit status when the command line is all there is to do.
std::optional<int> answer_command_line(int argc, char** argv) {
    if (argc < 2) {
        return std::nullopt;
    }
    const std::string_view word = argv[1];
    if (argc == 2 && word == "--help") {
        std::fputs(usage_text, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (argc == 2 && word == "--version") {
        std::puts("fkeylabel (vorn kit) " KIT_VERSION);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // The first word that is not understood: after --help, say, the next one.
    const bool known = word == "--help" || word == "--version";
    std::fprintf(stderr, "fkeylabel: takes no arguments ('%s' given)\n", argv[known ? 2 : 1]);
    std::fputs("Try 'fkeylabel --help' for more information.\n", stderr);
    return status_usage;
}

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

int main(int argc, char** argv) {
    if (const std::optional<int> status = answer_command_line(argc, argv)) {
        return *status;
    }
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
