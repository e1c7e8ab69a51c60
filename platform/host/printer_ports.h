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
//   - a regular file of the user's own (created if missing, appended to;
//     always ready),
//   - a FIFO of the user's own (waited for until a reader comes), or
//   - "|command": a spooler pipe, run through /bin/sh -c with its output
//     thrown away, one run per printing job. At the end of a job the command
//     gets end of file and is waited for: one that exits with a failure or
//     dies is a fault, one still running after the timeout is stopped
//     (SIGTERM, then SIGKILL, to its whole process group) and is a time-out.
// A byte the port does not take within the timeout is a time-out.
//
// The path is walked as safe_path does: a symbolic link, in any part of
// it, is followed only in a directory that is not shared (safe_path.h says
// which are). In a shared directory a FIFO or device must be the user's
// own and a file must have no other name. The port is
// opened once (and again only while a FIFO waits for its reader, in the
// same way), and what was opened is checked on its descriptor, so nothing
// swapped in after a look is written to. A refused port is a device fault,
// and close_all() tells why.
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

    [[nodiscard]] uint8_t end_lpt1_job() override;

    // Closes every port and stops every spooler command still running (it
    // holds no whole copy: each copy's job has been ended), so that no
    // process of a port outlives this. Returns a line for the user for each
    // thing that went wrong that no printer state tells.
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
        // What went wrong that no printer state tells.
        std::string unreported;
    };

    // One try at opening a printer file; a refusal says why, in words that
    // follow `shown`, the name of the file refused.
    struct Opened {
        int fd = -1;
        int error = 0;
        Kind kind = Kind::file;
        std::string refusal;
        std::string shown;
    };
    [[nodiscard]] static Opened open_printer_file(const std::string& path);
    void open_port(Port& port, int index);
    void open_file(Port& port, int index);
    void start_command(Port& port);
    [[nodiscard]] bool command_failed(Port& port);
    [[nodiscard]] bool wait_for_command(Port& port, int ms);
    void stop_command(Port& port);
    [[nodiscard]] uint8_t finish_job(Port& port);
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
