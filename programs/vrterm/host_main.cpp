// vrterm: runs a command in a pseudo-terminal inside the user's terminal and
// types the resident's macros into it when their trigger keys are pressed.

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <pty.h>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "channel/vr_channel.h"
#include "channel/vr_client.h"
#include "channel/vr_watch.h"
#include "platform/host/terminfo_keys.h"
#include "resident/record/recorded_file.h"
#include "resident/term/relay.h"

// Last: the description's capability names are macros.
#define NCURSES_NOMACROS 1
#include <ncursesw/curses.h>
#include <ncursesw/term.h>

namespace {

constexpr int exec_failed = 127;

// The signals the relay takes through its signalfd: blocked everywhere else.
constexpr int relay_signals[] = {SIGCHLD, SIGWINCH, SIGTSTP, SIGTERM, SIGHUP, SIGINT, SIGQUIT};

constexpr int status_usage = 2;

const char usage[] = "usage: vrterm [--] [COMMAND [ARG...]]\n"
                     "       vrterm --help | --version\n"
                     "Runs COMMAND (default: $SHELL, else /bin/sh) in a terminal of its own and\n"
                     "types the resident enhancer's macros (vr) when their trigger keys are "
                     "pressed.\n"
                     "  -h, --help   this text\n"
                     "  --version    the version\n"
                     "  --           ends vrterm's options: a COMMAND that begins with '-' "
                     "follows it\n";

// vrterm's own words stand before the command. Returns the exit status when
// the command line is all there is to do; else `first` is the command's
// first word.
[[nodiscard]] std::optional<int> read_options(int argc, char** argv, int& first) {
    first = 1;
    if (argc < 2 || argv[1][0] != '-') {
        return std::nullopt;
    }
    const std::string_view word = argv[1];
    if (word == "--") {
        first = 2;
        return std::nullopt;
    }
    if (word == "-h" || word == "--help") {
        std::fputs(usage, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (word == "--version") {
        std::puts("vrterm (vorn kit) " KIT_VERSION);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    std::fprintf(stderr,
                 "vrterm: unknown option '%s' (a command that begins with '-' follows '--')\n"
                 "Try 'vrterm --help' for more information.\n",
                 argv[1]);
    return status_usage;
}

// The user's terminal as it was, to give back on every way out.
struct SavedTerminal {
    termios modes{};
    bool raw = false;

    // `when`: TCSADRAIN after the output, TCSANOW when the terminal may
    // never take the rest of it.
    void restore(int when = TCSADRAIN) {
        if (raw) {
            (void)tcsetattr(STDIN_FILENO, when, &modes);
            raw = false;
        }
    }
};

SavedTerminal saved_terminal;

[[nodiscard]] std::vector<char*> command_of(int argc, char** argv, int first) {
    std::vector<char*> command;
    for (int i = first; i < argc; ++i) {
        command.push_back(argv[i]);
    }
    if (command.empty()) {
        const char* shell = std::getenv("SHELL");
        static std::string default_shell = shell != nullptr && shell[0] != '\0' ? shell : "/bin/sh";
        command.push_back(default_shell.data());
    }
    command.push_back(nullptr);
    return command;
}

// Says once, at start, when no resident answers. Keys then pass through;
// a key tries the watch again, so a vr started later is found.
void tell_if_no_resident(VrWatch& watch, TriggerState& triggers) {
    if (!watch.connect(triggers)) {
        std::fputs("vrterm: no resident enhancer answers (is vr running?); keys pass through "
                   "until one does\n",
                   stderr);
    }
}

// The terminal description of TERM, for the key sequences both ways; without
// one, xterm's sequences serve.
void load_terminal_description() {
    int error = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &error) != OK) {
        const char* term = std::getenv("TERM");
        std::fprintf(stderr, "vrterm: no terminal description for TERM=%s; using xterm's keys\n",
                     term != nullptr ? term : "");
    }
}

[[nodiscard]] int open_signal_fd(sigset_t& previous) {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : relay_signals) {
        sigaddset(&set, sig);
    }
    sigprocmask(SIG_BLOCK, &set, &previous);
    return signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

[[nodiscard]] bool enter_raw_mode() {
    if (tcgetattr(STDIN_FILENO, &saved_terminal.modes) != 0) {
        return false;
    }
    termios raw = saved_terminal.modes;
    cfmakeraw(&raw);
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
        return false;
    }
    saved_terminal.raw = true;
    return true;
}

// Stopped from outside (kill -TSTP; Ctrl-Z is a key in raw mode): the
// shell gets its terminal back as it was, and raw mode comes back at fg.
void suspend() {
    saved_terminal.restore();
    raise(SIGSTOP);
    (void)enter_raw_mode();
}

// The terminal for the relay's output, opened anew so that it can be
// non-blocking without changing the descriptor vrterm shares with the
// shell that started it. Output that is no terminal (a file, a pipe) is
// standard output as it is.
[[nodiscard]] int terminal_output() {
    if (!isatty(STDOUT_FILENO)) {
        return STDOUT_FILENO;
    }
    const int fd = open("/proc/self/fd/1", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    return fd >= 0 ? fd : STDOUT_FILENO;
}

[[noreturn]] void run_child(std::vector<char*>& command, const sigset_t& previous) {
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    execvp(command[0], command.data());
    std::fprintf(stderr, "vrterm: cannot run %s: %s\n", command[0], std::strerror(errno));
    _exit(exec_failed);
}

// Ends vrterm by `sig`, as if it had not been caught, after the terminal is
// given back and the child told that its terminal has gone.
[[noreturn]] void die_of(int sig, int master, pid_t child) {
    saved_terminal.restore(TCSANOW);
    close(master);
    kill(child, SIGHUP);
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(128 + sig);
}

} // namespace

int main(int argc, char** argv) {
    int first = 1;
    if (const std::optional<int> status = read_options(argc, argv, first)) {
        return *status;
    }
    if (!isatty(STDIN_FILENO)) {
        std::fputs("vrterm: standard input is not a terminal\n", stderr);
        return 1;
    }
    std::vector<char*> command = command_of(argc, argv, first);
    load_terminal_description();
    SocketResident resident(vr_channel::socket_path());
    VrWatch watch(vr_channel::socket_path());
    // A key waits on vr this long at most; keys then pass until it answers.
    const int timeout_ms = std::min(Relay::longest_vr_wait_ms, vr_channel::timeout_ms());
    resident.set_lookup_timeout_ms(timeout_ms);
    watch.set_timeout_ms(timeout_ms);
    TriggerState triggers;
    tell_if_no_resident(watch, triggers);

    termios modes{};
    winsize size{};
    (void)tcgetattr(STDIN_FILENO, &modes);
    (void)ioctl(STDIN_FILENO, TIOCGWINSZ, &size);
    sigset_t previous;
    const int signals = open_signal_fd(previous);
    if (signals < 0) {
        std::fprintf(stderr, "vrterm: %s\n", std::strerror(errno));
        return 1;
    }
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, &modes, &size);
    if (child < 0) {
        std::fprintf(stderr, "vrterm: cannot open a pseudo-terminal: %s\n", std::strerror(errno));
        return 1;
    }
    if (child == 0) {
        run_child(command, previous);
    }
    // Input the child has not taken yet waits in the relay, never in a
    // blocked write.
    (void)fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    if (!enter_raw_mode()) {
        std::fprintf(stderr, "vrterm: cannot set the terminal: %s\n", std::strerror(errno));
        die_of(SIGHUP, master, child);
    }
    TermRecording recording(resident, locale_is_utf8());
    const int output = terminal_output();
    Relay relay({STDIN_FILENO, output, master, child, signals, &resident, timeout_ms,
                 isatty(output) == 1, locale_is_utf8(), &watch, std::move(triggers),
                 KeyDecoder(described_key_sequences()), key_sequence_for_scan, suspend,
                 &recording});
    const RelayEnd end = relay.run();
    // The title a recording took is given back.
    std::string title;
    recording.end(title);
    if (!title.empty()) {
        (void)write(STDOUT_FILENO, title.data(), title.size());
    }
    if (end.die_of_signal != 0) {
        die_of(end.die_of_signal, master, child);
    }
    saved_terminal.restore();
    return end.status;
}
