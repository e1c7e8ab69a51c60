#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

#include "platform/printer.h"

// The PC's parallel ports on Linux. Each of LPT1 to LPT3 is listed when the
// environment variable of that name is set; its value names
//   - a character device (a parallel port such as /dev/usb/lp0), whose line
//     status is read after every byte,
//   - a regular file (created if missing, appended to; always ready), or
//   - "|command": a spooler pipe, run through /bin/sh -c with its output
//     thrown away, one run per printing job; a command that exits with a
//     failure or dies is a fault.
// A byte the port does not take within the timeout is a time-out.
class HostPrinterPorts final : public PrinterPorts {
public:
    static constexpr int port_count = 3;
    static constexpr int default_timeout_ms = 10000;

    struct Settings {
        // The device each port names; empty when the port is not listed.
        std::array<std::optional<std::string>, port_count> ports;
        int timeout_ms = default_timeout_ms;
    };

    // Reads LPT1, LPT2, LPT3 and FKEYLABEL_LPT_TIMEOUT_MS (milliseconds).
    [[nodiscard]] static Settings settings_from_environment();

    // waiting is called now and then while a byte waits for its port, and
    // whenever a signal breaks that wait, so that the caller can act on
    // signals.
    explicit HostPrinterPorts(Settings settings, std::function<void()> waiting = {});
    ~HostPrinterPorts();
    HostPrinterPorts(const HostPrinterPorts&) = delete;
    HostPrinterPorts& operator=(const HostPrinterPorts&) = delete;

    void initialise_listed_ports() override;
    [[nodiscard]] bool lpt1_listed() override;
    [[nodiscard]] uint8_t send_lpt1(uint8_t byte) override;

    // Ends the printing job of every spooler port that has taken bytes since
    // the last end: the command gets end of file and is waited for (within
    // the timeout), and the next job's command is started. A job that failed
    // makes the port answer its next byte with a fault.
    void end_job();

    // Closes every port and waits (within the timeout) for spooler jobs to
    // end; a spooler command that got no job is stopped. Returns a line for
    // the user for each job that failed without being reported as a fault.
    [[nodiscard]] std::string close_all();

private:
    enum class Kind { file, device, fifo, command };
    struct Port {
        std::optional<std::string> target;
        Kind kind = Kind::file;
        int fd = -1;
        int open_error = 0;
        pid_t pid = -1;
        int wait_status = 0;
        bool reaped = false;
        long job_bytes = 0;
        // A job of this port failed: its next byte answers with a fault.
        bool broken = false;
        // What went wrong in a job, until the user has been shown a fault.
        std::string unreported;
    };

    void open_port(Port& port);
    void start_command(Port& port);
    [[nodiscard]] bool command_failed(Port& port);
    void wait_for_command(Port& port);
    void finish_job(Port& port, int index);
    [[nodiscard]] uint8_t send(Port& port, uint8_t byte);
    [[nodiscard]] uint8_t send_to_command(Port& port, uint8_t byte, long long deadline_ms);
    [[nodiscard]] uint8_t write_within(Port& port, uint8_t byte, long long deadline_ms);
    [[nodiscard]] uint8_t status_after_write(Port& port);
    void tell_waiting();

    std::array<Port, port_count> ports_;
    int timeout_ms_;
    std::function<void()> waiting_;
};

// The BIOS status byte for the line status a Linux parallel port reports
// (LPGETSTATUS): the BIOS inverts the error and acknowledge lines and keeps
// the top five bits.
[[nodiscard]] uint8_t bios_status_from_lp(int lp_status);
