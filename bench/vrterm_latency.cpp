// How long vrterm makes a key take to reach the program inside it.
//
//   bench_vrterm_latency VRTERM VR [ROUNDS]
//
// This program plays the user's terminal (the master of a pseudo-terminal)
// and starts a small child of its own that sets its terminal raw, counts
// the bytes it reads and, each time a round's bytes are all in, writes one
// byte to a pipe back to the bench. Two measures, each against a plain
// pseudo-terminal pass-through (the same child on a pty of its own, no
// vrterm) in the same run:
//   - a key that is no trigger ("q"): vrterm asks vr (function 88h) and
//     passes the key;
//   - a trigger (F1) whose macro is 255 characters, until the last of them
//     has arrived; the plain pass-through gets the 255 characters written
//     at once.
// A private vr on a private socket holds the macro.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "platform/host/resident_client.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int ack_fd = 3;
constexpr uint16_t f1 = 0x3B00;
constexpr uint8_t define_function = 0x83;
constexpr std::size_t macro_length = 255;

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

struct Started {
    pid_t pid;
    int master;
    int acks;
};

// `argv` on a new pseudo-terminal, with the ack pipe as fd 3.
Started start_on_pty(std::vector<std::string> argv, const std::string& socket) {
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
    return {pid, master, pipe_fds[0]};
}

void wait_byte(int fd) {
    char byte;
    pollfd pfd{fd, POLLIN, 0};
    if (poll(&pfd, 1, 5000) != 1 || read(fd, &byte, 1) != 1) {
        std::fprintf(stderr, "bench_vrterm_latency: no answer from the child\n");
        std::exit(1);
    }
}

// Drains what the terminal shows, so that vrterm is never held up by it.
void drain(int master) {
    char buffer[4096];
    pollfd pfd{master, POLLIN, 0};
    while (poll(&pfd, 1, 0) == 1 && (pfd.revents & POLLIN) != 0) {
        if (read(master, buffer, sizeof buffer) <= 0) {
            return;
        }
    }
}

// Microseconds from writing `keys` to the child's ack, `rounds` times.
std::vector<double> measure(const Started& target, const std::string& keys, int rounds) {
    std::vector<double> micros;
    for (int i = 0; i < rounds; ++i) {
        drain(target.master);
        const auto start = Clock::now();
        if (write(target.master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
            fail("write");
        }
        wait_byte(target.acks);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        // Keys a person types are apart; so are these.
        usleep(200);
    }
    std::sort(micros.begin(), micros.end());
    return micros;
}

void stop(const Started& target) {
    kill(target.pid, SIGTERM);
    close(target.master);
    waitpid(target.pid, nullptr, 0);
}

struct Figures {
    double median, p90;
};

Figures figures(const std::vector<double>& sorted) {
    return {sorted[sorted.size() / 2], sorted[sorted.size() * 9 / 10]};
}

// The goal is on the time vrterm adds (a key) or on its whole time (a macro).
void report(const char* what, const std::vector<double>& plain, const std::vector<double>& vrterm,
            double goal_us, bool goal_on_added) {
    const Figures p = figures(plain);
    const Figures v = figures(vrterm);
    const double added = v.median - p.median;
    const double judged = goal_on_added ? added : v.median;
    std::printf("%-34s plain pty median %7.1f us (p90 %7.1f)   vrterm median %7.1f us (p90 %7.1f)"
                "   added %7.1f us   goal: %s <= %.0f us: %s\n",
                what, p.median, p.p90, v.median, v.p90, added, goal_on_added ? "added" : "whole",
                goal_us, judged <= goal_us ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) {
        run_child(std::strtoul(argv[2], nullptr, 10));
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_vrterm_latency VRTERM VR [ROUNDS]\n");
        return 2;
    }
    const std::string self =
        argv[0][0] == '/' ? argv[0] : std::string(getcwd(nullptr, 0)) + "/" + argv[0];
    const std::string vrterm = argv[1];
    const std::string vr = argv[2];
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 1000;

    char dir_template[] = "/tmp/vrterm-bench-XXXXXX";
    const std::string dir = mkdtemp(dir_template);
    const std::string socket = dir + "/vr.sock";
    const pid_t daemon = fork();
    if (daemon == 0) {
        setenv("VR_SOCKET", socket.c_str(), 1);
        execl(vr.c_str(), vr.c_str(), "-f", static_cast<char*>(nullptr));
        _exit(127);
    }
    for (int i = 0; i < 200 && access(socket.c_str(), F_OK) != 0; ++i) {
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
    const std::string f1_keys = "\033OP";
    const std::string macro(macro_length, 'm');
    const std::string one = "1";
    const std::string whole = std::to_string(macro_length);

    Started plain = start_on_pty({self, "--child", one}, socket);
    wait_byte(plain.acks);
    const std::vector<double> plain_key = measure(plain, key, rounds);
    stop(plain);
    Started through = start_on_pty({vrterm, self, "--child", one}, socket);
    wait_byte(through.acks);
    const std::vector<double> vrterm_key = measure(through, key, rounds);
    stop(through);

    plain = start_on_pty({self, "--child", whole}, socket);
    wait_byte(plain.acks);
    const std::vector<double> plain_macro = measure(plain, macro, rounds / 2);
    stop(plain);
    through = start_on_pty({vrterm, self, "--child", whole}, socket);
    wait_byte(through.acks);
    const std::vector<double> vrterm_macro = measure(through, f1_keys, rounds / 2);
    stop(through);

    report("key, no trigger:", plain_key, vrterm_key, 200, true);
    report("trigger to 255th macro character:", plain_macro, vrterm_macro, 1000, false);

    kill(daemon, SIGTERM);
    waitpid(daemon, nullptr, 0);
    rmdir(dir.c_str());
    return 0;
}
