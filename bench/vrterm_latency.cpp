// How long vrterm makes a key take to reach the program inside it.
//
//   bench_vrterm_latency VRTERM VR [ROUNDS]
//
// This program plays the user's terminal (the master of a pseudo-terminal)
// and starts a small child of its own that sets its terminal raw, counts
// the bytes it reads and, each time a round's bytes are all in, writes one
// byte to a pipe back to the bench. Three sides, sampled in turn (plain,
// relay, vrterm, plain, relay, vrterm, ...) so that the machine's ups and
// downs fall on all of them alike:
//   - plain: the child on a pseudo-terminal of its own, nothing between;
//   - relay: a bare relay between two pseudo-terminals that only copies
//     both ways, as script(1) does (this program again, --relay);
//   - vrterm.
// Two measures:
//   - a key that is no trigger ("q"): vrterm knows the trigger keys from
//     vr's watch and passes the key without asking vr;
//   - a trigger (F1) whose macro is 255 characters, until the last of them
//     has arrived; plain and relay get the 255 characters written at once.
// A private vr on a private socket holds the macro. The socket's directory
// goes again on every way out, an interrupt included.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "channel/vr_client.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int ack_fd = 3;
constexpr uint16_t f1 = 0x3B00;
constexpr uint8_t define_function = 0x83;
constexpr std::size_t macro_length = 255;
constexpr int answer_timeout_ms = 5000;

// What a run leaves to tidy up, on every way out (see tidy_up).
std::string bench_dir;
pid_t daemon_pid = -1;
std::vector<pid_t> side_pids;
volatile sig_atomic_t stop_signal = 0;

void note_signal(int sig) {
    stop_signal = sig;
}

// Ends the sides and the daemon, and removes the socket's directory with
// whatever the daemon left in it. Runs at exit, however the program ends.
void tidy_up() {
    for (const pid_t pid : side_pids) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    side_pids.clear();
    if (daemon_pid > 0) {
        kill(daemon_pid, SIGTERM);
        waitpid(daemon_pid, nullptr, 0);
        daemon_pid = -1;
    }
    if (!bench_dir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(bench_dir, ignored);
        bench_dir.clear();
    }
}

// An interrupt breaks the wait it falls in (no SA_RESTART); the program
// then ends through exit, and so through tidy_up.
void end_on_signals() {
    struct sigaction action {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(sig, &action, nullptr);
    }
}

void exit_if_stopped() {
    if (stop_signal != 0) {
        std::fprintf(stderr, "bench_vrterm_latency: stopped by signal %d\n",
                     static_cast<int>(stop_signal));
        std::exit(128 + stop_signal);
    }
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "bench_vrterm_latency: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

// The child: raw terminal, one byte on fd 3 per `round` bytes read.
[[noreturn]] void run_child(std::size_t round) {
    termios modes{};
    tcgetattr(STDIN_FILENO, &modes);
    cfmakeraw(&modes);
    tcsetattr(STDIN_FILENO, TCSANOW, &modes);
    (void)write(ack_fd, "r", 1); // ready
    std::size_t got = 0;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            _exit(0);
        }
        got += static_cast<std::size_t>(n);
        while (got >= round) {
            got -= round;
            (void)write(ack_fd, "a", 1);
        }
    }
}

// Writes all of `size` bytes; false when the other side has gone.
bool write_all(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The bare relay: `argv` on a pseudo-terminal of its own, the terminal it
// runs on raw, and every byte copied both ways as it comes, nothing else.
[[noreturn]] void run_relay(char** argv) {
    termios modes{};
    winsize size{};
    tcgetattr(STDIN_FILENO, &modes);
    ioctl(STDIN_FILENO, TIOCGWINSZ, &size);
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, &modes, &size);
    if (pid < 0) {
        _exit(1);
    }
    if (pid == 0) {
        execv(argv[0], argv);
        _exit(127);
    }
    termios raw = modes;
    cfmakeraw(&raw);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {master, POLLIN, 0}};
    char buffer[4096];
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            const int to = i == 0 ? master : STDOUT_FILENO;
            if (n <= 0 || !write_all(to, buffer, static_cast<std::size_t>(n))) {
                _exit(0);
            }
        }
    }
}

struct Side {
    const char* name;
    pid_t pid;
    int master;
    int acks;
};

// `argv` on a new pseudo-terminal, with the ack pipe as fd 3.
Side start_on_pty(const char* name, std::vector<std::string> argv, const std::string& socket) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) {
        fail("pipe");
    }
    winsize size{25, 80, 0, 0};
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) {
        fail("forkpty");
    }
    if (pid == 0) {
        dup2(pipe_fds[1], ack_fd);
        setenv("VR_SOCKET", socket.c_str(), 1);
        setenv("TERM", "xterm", 1);
        std::vector<char*> args;
        for (std::string& arg : argv) {
            args.push_back(arg.data());
        }
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(pipe_fds[1]);
    side_pids.push_back(pid);
    return {name, pid, master, pipe_fds[0]};
}

void wait_byte(int fd) {
    char byte;
    pollfd pfd{fd, POLLIN, 0};
    const int ready = poll(&pfd, 1, answer_timeout_ms);
    exit_if_stopped();
    if (ready != 1 || read(fd, &byte, 1) != 1) {
        std::fprintf(stderr, "bench_vrterm_latency: no answer from the child\n");
        std::exit(1);
    }
}

// Drains what the terminal shows, so that no side is ever held up by it.
void drain(int master) {
    char buffer[4096];
    pollfd pfd{master, POLLIN, 0};
    while (poll(&pfd, 1, 0) == 1 && (pfd.revents & POLLIN) != 0) {
        if (read(master, buffer, sizeof buffer) <= 0) {
            return;
        }
    }
}

// Microseconds from writing `keys` to the child's ack.
double one_sample(const Side& side, const std::string& keys) {
    drain(side.master);
    const auto start = Clock::now();
    if (write(side.master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
        fail("write");
    }
    wait_byte(side.acks);
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// `rounds` samples of each side, taken in turn; each side's come back
// sorted.
std::vector<std::vector<double>> measure(const std::vector<Side>& sides,
                                         const std::vector<std::string>& keys, int rounds) {
    std::vector<std::vector<double>> micros(sides.size());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < sides.size(); ++i) {
            micros[i].push_back(one_sample(sides[i], keys[i]));
            // Keys a person types are apart; so are these.
            usleep(200);
            exit_if_stopped();
        }
    }
    for (std::vector<double>& side : micros) {
        std::sort(side.begin(), side.end());
    }
    return micros;
}

void stop(std::vector<Side>& sides) {
    for (const Side& side : sides) {
        kill(side.pid, SIGTERM);
        close(side.master);
        close(side.acks);
        waitpid(side.pid, nullptr, 0);
        side_pids.erase(std::remove(side_pids.begin(), side_pids.end(), side.pid), side_pids.end());
    }
    sides.clear();
}

// The three sides, each with its child counting `round` bytes, ready.
std::vector<Side> start_sides(const std::string& self, const std::string& vrterm,
                              const std::string& socket, std::size_t round) {
    const std::string count = std::to_string(round);
    std::vector<Side> sides = {
        start_on_pty("plain pty", {self, "--child", count}, socket),
        start_on_pty("bare relay", {self, "--relay", self, "--child", count}, socket),
        start_on_pty("vrterm", {vrterm, self, "--child", count}, socket),
    };
    for (const Side& side : sides) {
        wait_byte(side.acks);
    }
    return sides;
}

struct Figures {
    double median, p90;
};

Figures figures(const std::vector<double>& sorted) {
    return {sorted[sorted.size() / 2], sorted[sorted.size() * 9 / 10]};
}

// The goal is on the time vrterm adds to the plain pty (a key) or on its
// whole time (a macro).
void report(const char* what, const std::vector<Side>& sides,
            const std::vector<std::vector<double>>& micros, double goal_us, bool goal_on_added) {
    std::printf("%s\n", what);
    for (std::size_t i = 0; i < sides.size(); ++i) {
        const Figures f = figures(micros[i]);
        std::printf("  %-11s median %7.1f us   p90 %7.1f us\n", sides[i].name, f.median, f.p90);
    }
    const double plain = figures(micros[0]).median;
    const double relay = figures(micros[1]).median;
    const double through = figures(micros[2]).median;
    const double judged = goal_on_added ? through - relay : through;
    std::printf("  vrterm adds %.1f us to the plain pty, %.1f us to the bare relay;"
                " goal: %s <= %.0f us: %s\n",
                through - plain, through - relay,
                goal_on_added ? "added to the bare relay" : "whole", goal_us,
                judged <= goal_us ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) {
        run_child(std::strtoul(argv[2], nullptr, 10));
    }
    if (argc >= 3 && std::strcmp(argv[1], "--relay") == 0) {
        run_relay(argv + 2);
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_vrterm_latency VRTERM VR [ROUNDS]\n");
        return 2;
    }
    std::atexit(tidy_up);
    end_on_signals();
    std::error_code no_link;
    std::string self = std::filesystem::read_symlink("/proc/self/exe", no_link).string();
    if (self.empty()) {
        self = std::filesystem::absolute(argv[0]).string();
    }
    const std::string vrterm = argv[1];
    const std::string vr = argv[2];
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1000;

    char dir_template[] = "/tmp/vrterm-bench-XXXXXX";
    if (mkdtemp(dir_template) == nullptr) {
        fail("mkdtemp");
    }
    bench_dir = dir_template;
    const std::string socket = bench_dir + "/vr.sock";
    daemon_pid = fork();
    if (daemon_pid == 0) {
        setenv("VR_SOCKET", socket.c_str(), 1);
        execl(vr.c_str(), vr.c_str(), "-f", static_cast<char*>(nullptr));
        _exit(127);
    }
    for (int i = 0; i < 500 && access(socket.c_str(), F_OK) != 0; ++i) {
        exit_if_stopped();
        usleep(10000);
    }
    {
        SocketResident resident(socket);
        TextBuffer text{};
        std::memset(text.bytes, 'm', macro_length);
        if (resident.call(define_function, f1, text) != 0) {
            std::fprintf(stderr, "bench_vrterm_latency: vr refused the macro\n");
            return 1;
        }
    }

    const std::string key = "q";
    std::vector<Side> sides = start_sides(self, vrterm, socket, 1);
    const std::vector<std::vector<double>> key_micros = measure(sides, {key, key, key}, rounds);
    report("a key that is no trigger:", sides, key_micros, 10, true);
    stop(sides);

    const std::string macro(macro_length, 'm');
    const std::string f1_keys = "\033OP";
    sides = start_sides(self, vrterm, socket, macro_length);
    const std::vector<std::vector<double>> macro_micros =
        measure(sides, {macro, macro, f1_keys}, std::max(1, rounds / 2));
    report("a trigger, until the 255th macro character:", sides, macro_micros, 1000, false);
    stop(sides);
    return 0;
}
