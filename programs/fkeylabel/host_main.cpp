// fkeylabel on Linux: the terminal stands in for the PC's screen and
// keyboard, the LPT1 to LPT3 environment variables for its printer ports.

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "labelmaker/fkeylabel.h"
#include "platform/host/printer_ports.h"
#include "platform/host/safe_path.h"
#include "platform/host/terminal_screen.h"

namespace {

constexpr int status_usage = 2;

constexpr const char* usage_text =
    "usage: fkeylabel\n"
    "Leads through full-screen prompts for a title and two labels for each of the\n"
    "function keys F1 to F10, then prints a label overlay on LPT1 as often as\n"
    "wanted. The environment variables LPT1, LPT2 and LPT3 name the printer ports\n"
    "(a device, a file, or |command), FKEYLABEL_LPT_TIMEOUT_MS their time-out.\n"
    "Without LPT1 the overlay goes into the file overlay.prn in the current\n"
    "directory; LPT1 set but empty stands for a PC without a printer port.\n"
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

// LPT1 unset: no printer has been named. A PC without a printer port lets
// the user answer every prompt and then stops with "Device Unavailable",
// the answers lost; here the overlay goes into this file in the current
// directory instead, and the program says so as it ends. A file that cannot
// be written is told before the first prompt.
constexpr const char* default_printer_file = "overlay.prn";

struct PrinterFile {
    std::string path;
    bool created = false;
    off_t size_at_start = 0;
};

std::optional<PrinterFile> printer_file;

// Opens (or creates) the file the overlay goes to when LPT1 is unset: a
// regular file of the user's own, never through a symbolic link. Returns
// the reason when it cannot.
std::optional<std::string> prepare_printer_file() {
    char* cwd = getcwd(nullptr, 0);
    if (cwd == nullptr) {
        return std::string("the current directory: ") + std::strerror(errno);
    }
    PrinterFile file;
    file.path = std::string(cwd) + "/" + default_printer_file;
    std::free(cwd);
    // Reached as every printer file is: no link on the way that another
    // user could have planted; a link in its own place is never followed.
    const safe_path::Place place = safe_path::find(file.path, false);
    if (!place.found()) {
        return place.shown + (place.refusal.empty() ? std::string(": ") + std::strerror(place.error)
                                                    : " " + place.refusal);
    }
    constexpr int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
    int fd = openat(place.dir_fd, place.name.c_str(), flags | O_CREAT | O_EXCL, 0666);
    file.created = fd >= 0;
    if (fd < 0 && errno == EEXIST) {
        fd = openat(place.dir_fd, place.name.c_str(), flags | O_NONBLOCK);
    }
    if (fd < 0) {
        return file.path + (errno == ELOOP ? std::string(": a symbolic link, not followed")
                                           : std::string(": ") + std::strerror(errno));
    }
    struct stat st {};
    const bool usable = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid();
    close(fd);
    if (!usable) {
        return file.path + ": not a regular file of your own";
    }
    file.size_at_start = st.st_size;
    printer_file = file;
    return std::nullopt;
}

// The printer file, if the program made it and nothing went into it, is
// removed again; else one line says where the overlay went.
void tell_printer_file(bool speak) {
    if (!printer_file) {
        return;
    }
    struct stat st {};
    if (lstat(printer_file->path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return;
    }
    if (st.st_size > printer_file->size_at_start) {
        if (speak) {
            std::fprintf(stderr,
                         "fkeylabel: LPT1 is not set: the overlay went into %s "
                         "(lptrender -o overlay.pdf %s makes a PDF of it)\n",
                         printer_file->path.c_str(), default_printer_file);
        }
    } else if (printer_file->created && st.st_size == 0) {
        unlink(printer_file->path.c_str());
    }
}

// The printer ports as the environment names them, LPT1 falling back to
// the printer file. Returns nothing when there is no printer file to be had.
std::optional<HostPrinterPorts::Settings> printer_settings() {
    HostPrinterPorts::Settings settings = HostPrinterPorts::settings_from_environment();
    for (std::optional<std::string>& port : settings.ports) {
        // Set but empty: the port is not there, as on a PC without it.
        if (port && port->empty()) {
            port.reset();
        }
    }
    if (std::getenv("LPT1") == nullptr) {
        if (const std::optional<std::string> problem = prepare_printer_file()) {
            std::fprintf(stderr,
                         "fkeylabel: LPT1 is not set and the overlay cannot go into %s\n"
                         "Set LPT1 to a printer device, a file or |command, for example:\n"
                         "  LPT1=~/overlay.prn fkeylabel\n",
                         problem->c_str());
            return std::nullopt;
        }
        settings.ports[0] = printer_file->path;
    }
    return settings;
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
    tell_printer_file(false);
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
    std::optional<HostPrinterPorts::Settings> settings = printer_settings();
    if (!settings) {
        return 1;
    }
    HostPrinterPorts printers(std::move(*settings), act_on_signals);
    Terminal terminal(act_on_signals, terminal_closed);
    if (!terminal.opened()) {
        say_why_no_terminal(terminal.refusal());
        tell_printer_file(false);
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
    tell_printer_file(true);
    return status;
}
