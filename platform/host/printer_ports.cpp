#include "platform/host/printer_ports.h"

#include "platform/host/monotonic_clock.h"
#include "platform/host/safe_path.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uint8_t status_ready = PrinterPorts::status_not_busy | PrinterPorts::status_selected;
constexpr uint8_t status_fault = PrinterPorts::status_io_error;
constexpr uint8_t status_paper = PrinterPorts::status_out_of_paper | PrinterPorts::status_io_error;
constexpr uint8_t status_timeout = PrinterPorts::status_timeout;
// A port that is not ready yet (a FIFO with no reader, a busy device) is
// asked again after this pause, until the byte's deadline.
constexpr int retry_pause_ms = 10;
// A spooler command asked to stop (SIGTERM) gets this long before SIGKILL.
constexpr int stop_grace_ms = 500;

const char* const port_names[HostPrinterPorts::port_count] = {"LPT1", "LPT2", "LPT3"};

int remaining_ms(long long deadline_ms) {
    const long long left = deadline_ms - now_ms();
    return left < 0 ? 0 : static_cast<int>(left);
}

void pause_ms(int ms) {
    const timespec ts{0, static_cast<long>(ms) * 1000000L};
    nanosleep(&ts, nullptr);
}

uint8_t status_for_error(int error) {
    return error == ENOSPC ? status_paper : status_fault;
}

std::string uid_text(uid_t uid) {
    return std::to_string(static_cast<unsigned long>(uid));
}

// What is wrong with `file` as a printer port in a directory shared as
// `shared` says (empty: not shared), in words that follow its name; empty
// when it may be written to. Regular files and FIFOs must be the user's
// own; a device too in a shared directory, anywhere else any device will
// do. A file of the user's own with another name in a shared directory may
// be a hard link someone else made to it there.
std::string unusable_because(const struct stat& file, const std::string& shared) {
    const bool own = file.st_uid == geteuid();
    const std::string owner = "another user (uid " + uid_text(file.st_uid) + ")";
    if (S_ISREG(file.st_mode)) {
        if (!own) {
            return "is a file of " + owner;
        }
        return shared.empty() || file.st_nlink == 1 ? ""
                                                    : "is a file with other names in " + shared;
    }
    if (S_ISFIFO(file.st_mode)) {
        return own ? "" : "is a FIFO of " + owner;
    }
    if (S_ISCHR(file.st_mode)) {
        return own || shared.empty() ? "" : "is a device of " + owner + " in " + shared;
    }
    return "is not a file, FIFO or device";
}

} // namespace

// Opens the printer file `path` for writing, once, and checks what it
// opened. The path is walked as safe_path does, and the file is opened in
// the directory the walk ends in without following a link, so nothing
// swapped in after a look is written to.
HostPrinterPorts::Opened HostPrinterPorts::open_printer_file(const std::string& path) {
    safe_path::Opened file = safe_path::open_for_append(path, O_NONBLOCK);
    Opened opened;
    opened.fd = file.fd;
    opened.error = file.error;
    opened.refusal = file.refusal;
    opened.shown = file.shown;
    // A FIFO nobody reads yet (ENXIO), or a device that is not there: one
    // that could not be used anyway is not waited for.
    if (file.known && (file.fd >= 0 || file.error == ENXIO)) {
        opened.refusal = unusable_because(file.file, file.shared);
        opened.kind = S_ISREG(file.file.st_mode)   ? Kind::file
                      : S_ISCHR(file.file.st_mode) ? Kind::device
                                                   : Kind::fifo;
    }
    if (!opened.refusal.empty()) {
        if (opened.fd >= 0) {
            close(opened.fd);
            opened.fd = -1;
        }
        opened.error = EPERM;
    }
    return opened;
}

uint8_t bios_status_from_lp(int lp_status) {
    return static_cast<uint8_t>((lp_status & 0xF8) ^ (LP_PERRORP | LP_PACK));
}

HostPrinterPorts::Settings HostPrinterPorts::settings_from_environment() {
    Settings settings;
    for (int i = 0; i < port_count; ++i) {
        if (const char* value = std::getenv(port_names[i])) {
            settings.ports[i] = value;
        }
    }
    if (const char* value = std::getenv("FKEYLABEL_LPT_TIMEOUT_MS")) {
        const int ms = std::atoi(value);
        if (ms > 0) {
            settings.timeout_ms = ms;
        }
    }
    return settings;
}

HostPrinterPorts::HostPrinterPorts(Settings settings, std::function<void()> waiting)
    : timeout_ms_(settings.timeout_ms), waiting_(std::move(waiting)) {
    for (int i = 0; i < port_count; ++i) {
        ports_[i].target = std::move(settings.ports[i]);
    }
}

HostPrinterPorts::~HostPrinterPorts() {
    (void)close_all();
}

void HostPrinterPorts::initialise_listed_ports() {
    for (int i = 0; i < port_count; ++i) {
        Port& port = ports_[i];
        if (port.target && port.fd < 0 && port.pid < 0) {
            open_port(port, i);
        }
    }
}

bool HostPrinterPorts::lpt1_listed() {
    return ports_[0].target.has_value();
}

uint8_t HostPrinterPorts::send_lpt1(uint8_t byte) {
    if (!lpt1_listed()) {
        return status_fault;
    }
    return send(ports_[0], byte);
}

uint8_t HostPrinterPorts::end_lpt1_job() {
    Port& port = ports_[0];
    if (!lpt1_listed() || port.kind != Kind::command || port.pid < 0 || port.job_bytes == 0) {
        return status_ready;
    }
    const uint8_t status = finish_job(port);
    if (status == status_ready) {
        // The next copy's command is ready before it is asked for, as a
        // printer would be.
        start_command(port);
    }
    return status;
}

void HostPrinterPorts::open_port(Port& port, int index) {
    const std::string& target = *port.target;
    if (!target.empty() && target[0] == '|') {
        port.kind = Kind::command;
        start_command(port);
        return;
    }
    open_file(port, index);
}

// Opened without blocking: a device that is off line or a FIFO with no
// reader must not hold the program up beyond the timeout. Each try (the
// first and every one while a FIFO waits for its reader) opens and checks
// alike.
void HostPrinterPorts::open_file(Port& port, int index) {
    const Opened opened = open_printer_file(*port.target);
    port.fd = opened.fd;
    port.kind = opened.kind;
    port.open_error = opened.error;
    if (!opened.refusal.empty()) {
        port.unreported =
            std::string(port_names[index]) + ": " + opened.shown + " " + opened.refusal +
            (opened.refusal.find("; not ") == std::string::npos ? "; not using it\n" : "\n");
    }
}

void HostPrinterPorts::start_command(Port& port) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        port.open_error = errno;
        return;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        port.open_error = errno;
        close(fds[0]);
        close(fds[1]);
        return;
    }
    if (pid == 0) {
        // A group of its own, so that the command can be stopped with
        // everything it started.
        setpgid(0, 0);
        // The spooler's own output would scribble over the screen.
        const int null_fd = open("/dev/null", O_WRONLY);
        dup2(fds[0], STDIN_FILENO);
        dup2(null_fd, STDOUT_FILENO);
        dup2(null_fd, STDERR_FILENO);
        signal(SIGPIPE, SIG_DFL);
        execl("/bin/sh", "sh", "-c", port.target->c_str() + 1, static_cast<char*>(nullptr));
        _exit(127);
    }
    // Also here: the group must exist before the parent might stop it.
    setpgid(pid, pid);
    close(fds[0]);
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    port.fd = fds[1];
    port.pid = pid;
    port.reaped = false;
    port.job_bytes = 0;
}

bool HostPrinterPorts::command_failed(Port& port) {
    if (!port.reaped && waitpid(port.pid, &port.wait_status, WNOHANG) == port.pid) {
        port.reaped = true;
    }
    return port.reaped && !(WIFEXITED(port.wait_status) && WEXITSTATUS(port.wait_status) == 0);
}

uint8_t HostPrinterPorts::send(Port& port, uint8_t byte) {
    const long long deadline = now_ms() + timeout_ms_;
    while (port.kind == Kind::fifo && port.fd < 0 && port.open_error == ENXIO) {
        // Nobody reads the FIFO yet: wait for a reader as for a busy printer.
        if (remaining_ms(deadline) == 0) {
            return status_timeout;
        }
        pause_ms(retry_pause_ms);
        tell_waiting();
        open_file(port, static_cast<int>(&port - ports_.data()));
    }
    if (port.kind == Kind::command) {
        return send_to_command(port, byte, deadline);
    }
    if (port.fd < 0) {
        return status_for_error(port.open_error);
    }
    return write_within(port, byte, deadline);
}

uint8_t HostPrinterPorts::send_to_command(Port& port, uint8_t byte, long long deadline_ms) {
    if (port.pid < 0) {
        start_command(port);
    }
    if (port.fd < 0) {
        return status_for_error(port.open_error);
    }
    const uint8_t status =
        command_failed(port) ? status_fault : write_within(port, byte, deadline_ms);
    if (status == status_fault) {
        // The command is gone or going; the fault shown is all the user hears
        // of it.
        close(port.fd);
        port.fd = -1;
        stop_command(port);
        return status;
    }
    if (status == status_ready) {
        ++port.job_bytes;
    }
    return status;
}

uint8_t HostPrinterPorts::write_within(Port& port, uint8_t byte, long long deadline_ms) {
    for (;;) {
        pollfd pfd{port.fd, POLLOUT, 0};
        const int ready = poll(&pfd, 1, remaining_ms(deadline_ms));
        if (ready < 0 && errno == EINTR) {
            tell_waiting();
            continue;
        }
        if (ready == 0) {
            return status_timeout;
        }
        const ssize_t written = write(port.fd, &byte, 1);
        if (written == 1) {
            return status_after_write(port);
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && errno == EAGAIN) {
            // A parallel port driver may report itself writable while busy.
            if (remaining_ms(deadline_ms) == 0) {
                return status_timeout;
            }
            pause_ms(retry_pause_ms);
            tell_waiting();
            continue;
        }
        return status_for_error(written < 0 ? errno : EIO);
    }
}

uint8_t HostPrinterPorts::status_after_write(Port& port) {
    if (port.kind == Kind::device) {
        int lp_status = 0;
        if (ioctl(port.fd, LPGETSTATUS, &lp_status) == 0) {
            return bios_status_from_lp(lp_status);
        }
        // Not a parallel port (a serial line, /dev/null): it took the byte.
        return status_ready;
    }
    if (port.kind == Kind::command && command_failed(port)) {
        return status_fault;
    }
    return status_ready;
}

void HostPrinterPorts::tell_waiting() {
    if (waiting_) {
        waiting_();
    }
}

bool HostPrinterPorts::wait_for_command(Port& port, int ms) {
    const long long deadline = now_ms() + ms;
    while (!port.reaped) {
        const pid_t done = waitpid(port.pid, &port.wait_status, WNOHANG);
        port.reaped = done == port.pid;
        if (port.reaped || (done < 0 && errno != EINTR) || remaining_ms(deadline) == 0) {
            break;
        }
        // The keys wait meanwhile; signals do not.
        pause_ms(retry_pause_ms);
        tell_waiting();
    }
    return port.reaped;
}

void HostPrinterPorts::stop_command(Port& port) {
    if (port.pid < 0) {
        return;
    }
    // The whole group: a shell's children too.
    kill(-port.pid, SIGTERM);
    if (!wait_for_command(port, stop_grace_ms)) {
        kill(-port.pid, SIGKILL);
        while (!port.reaped) {
            const pid_t done = waitpid(port.pid, &port.wait_status, 0);
            port.reaped = done == port.pid || (done < 0 && errno != EINTR);
        }
    }
    // What the leader left behind in its group goes with it.
    kill(-port.pid, SIGKILL);
    port.pid = -1;
}

uint8_t HostPrinterPorts::finish_job(Port& port) {
    close(port.fd);
    port.fd = -1;
    if (!wait_for_command(port, timeout_ms_)) {
        stop_command(port);
        return status_timeout;
    }
    port.pid = -1;
    return WIFEXITED(port.wait_status) && WEXITSTATUS(port.wait_status) == 0 ? status_ready
                                                                             : status_fault;
}

std::string HostPrinterPorts::close_all() {
    std::string report;
    for (Port& port : ports_) {
        // Every whole copy has had its job ended: a command still running
        // holds no job or part of one, and is stopped before it sees end of
        // file, so that it submits nothing.
        if (port.kind == Kind::command) {
            stop_command(port);
        }
        if (port.fd >= 0) {
            close(port.fd);
            port.fd = -1;
        }
        report += port.unreported;
        port.unreported.clear();
    }
    return report;
}
