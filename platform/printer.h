#pragma once
#include <cstdint>

// The BIOS printer service, interrupt 17h, for the ports it lists.
class PrinterPorts {
public:
    // Status bits as function 00h reports them in AH.
    static constexpr uint8_t status_timeout = 0x01;
    static constexpr uint8_t status_io_error = 0x08;
    static constexpr uint8_t status_selected = 0x10;
    static constexpr uint8_t status_out_of_paper = 0x20;
    static constexpr uint8_t status_acknowledge = 0x40;
    static constexpr uint8_t status_not_busy = 0x80;

    // Function 01h once for every port listed (LPT1 to LPT3).
    virtual void initialise_listed_ports() = 0;
    // Was LPT1 listed at start?
    [[nodiscard]] virtual bool lpt1_listed() = 0;
    // Function 00h for LPT1: sends one byte, returns the status byte.
    [[nodiscard]] virtual uint8_t send_lpt1(uint8_t byte) = 0;
    // After the last byte of one printing: a printer that takes whole jobs
    // (a spooler) finishes this one and tells how it went, in the status
    // bits of function 00h. A printer that prints byte by byte has nothing
    // left to tell.
    [[nodiscard]] virtual uint8_t end_lpt1_job() { return status_not_busy | status_selected; }

protected:
    ~PrinterPorts() = default;
};
