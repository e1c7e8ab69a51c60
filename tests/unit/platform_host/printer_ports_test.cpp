#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/host/printer_ports.h"

namespace {

constexpr uint8_t ready = PrinterPorts::status_not_busy | PrinterPorts::status_selected;

class PrinterPortsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/fkeylabel-lpt-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::string command = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    std::string path(const char* name) const { return dir_ + "/" + name; }
    static std::string contents(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    static HostPrinterPorts::Settings lpt1(std::string target, int timeout_ms = 2000) {
        HostPrinterPorts::Settings settings;
        settings.ports[0] = std::move(target);
        settings.timeout_ms = timeout_ms;
        return settings;
    }

    std::string dir_;
};

TEST_F(PrinterPortsTest, RegularFileTakesEveryByteAfterWhatItHeld) {
    const std::string file = path("lpt1.prn");
    std::ofstream(file) << "OLD";
    HostPrinterPorts ports(lpt1(file));
    ports.initialise_listed_ports();
    ASSERT_TRUE(ports.lpt1_listed());
    const std::string bytes = "| \x0fINDEX  \x12|\r\n\x0e\xff";
    for (char byte : bytes) {
        EXPECT_EQ(ports.send_lpt1(uint8_t(byte)), ready);
    }
    EXPECT_EQ(ports.close_all(), "");
    EXPECT_EQ(contents(file), "OLD" + bytes);
}

TEST_F(PrinterPortsTest, MissingFileIsCreated) {
    const std::string file = path("new.prn");
    HostPrinterPorts ports(lpt1(file));
    ports.initialise_listed_ports();
    EXPECT_EQ(ports.send_lpt1('x'), ready);
    (void)ports.close_all();
    EXPECT_EQ(contents(file), "x");
}

TEST_F(PrinterPortsTest, PortsAreListedFromTheEnvironment) {
    const struct {
        const char* lpt1;
        const char* lpt2;
        const char* timeout;
        bool lpt1_listed;
        int timeout_ms;
    } cases[] = {
        {nullptr, "/tmp/two", nullptr, false, HostPrinterPorts::default_timeout_ms},
        {"/tmp/one", nullptr, "250", true, 250},
        {"|lp -o raw", nullptr, "junk", true, HostPrinterPorts::default_timeout_ms},
        {"", nullptr, nullptr, true, HostPrinterPorts::default_timeout_ms},
    };
    for (const auto& c : cases) {
        const auto set = [](const char* name, const char* value) {
            value ? setenv(name, value, 1) : unsetenv(name);
        };
        set("LPT1", c.lpt1);
        set("LPT2", c.lpt2);
        set("LPT3", nullptr);
        set("FKEYLABEL_LPT_TIMEOUT_MS", c.timeout);
        const HostPrinterPorts::Settings settings = HostPrinterPorts::settings_from_environment();
        EXPECT_EQ(settings.ports[0].has_value(), c.lpt1_listed);
        if (c.lpt1 != nullptr) {
            EXPECT_EQ(settings.ports[0], c.lpt1);
        }
        EXPECT_EQ(settings.ports[1].has_value(), c.lpt2 != nullptr);
        EXPECT_FALSE(settings.ports[2].has_value());
        EXPECT_EQ(settings.timeout_ms, c.timeout_ms);
        HostPrinterPorts ports(settings);
        EXPECT_EQ(ports.lpt1_listed(), c.lpt1_listed);
    }
    unsetenv("LPT1");
    unsetenv("LPT2");
    unsetenv("FKEYLABEL_LPT_TIMEOUT_MS");
}

TEST_F(PrinterPortsTest, FailingSpoolerCommandIsADeviceFault) {
    for (const char* command : {"|false", "|exit 1", "|kill -9 $$", "|no-such-spooler-here"}) {
        HostPrinterPorts ports(lpt1(command));
        ports.initialise_listed_ports();
        // By the time a label is printed the command has long given up.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const uint8_t status = ports.send_lpt1(' ');
        EXPECT_EQ(status & (PrinterPorts::status_io_error | PrinterPorts::status_out_of_paper),
                  PrinterPorts::status_io_error)
            << command;
        // Already shown as a fault: not told again at the end.
        EXPECT_EQ(ports.close_all(), "") << command;
    }
}

TEST_F(PrinterPortsTest, SpoolerCommandGetsEveryByte) {
    const std::string file = path("spooled.prn");
    HostPrinterPorts ports(lpt1("|cat > '" + file + "'"));
    ports.initialise_listed_ports();
    std::string bytes;
    for (int i = 0; i < 2000; ++i) {
        bytes += char(i % 251);
    }
    for (char byte : bytes) {
        ASSERT_EQ(ports.send_lpt1(uint8_t(byte)), ready);
    }
    EXPECT_EQ(ports.close_all(), "");
    EXPECT_EQ(contents(file), bytes);
}

TEST_F(PrinterPortsTest, SpoolerFailingAfterTheLastByteIsToldAtTheEnd) {
    HostPrinterPorts ports(lpt1("|cat > /dev/null; exit 3"));
    ports.initialise_listed_ports();
    EXPECT_EQ(ports.send_lpt1('x'), ready);
    EXPECT_EQ(ports.close_all(), "LPT1: the command exited with status 3\n");
}

TEST_F(PrinterPortsTest, EachJobRunsTheSpoolerOnce) {
    const std::string file = path("jobs");
    HostPrinterPorts ports(lpt1("|cat >> '" + file + "'; echo '<end>' >> '" + file + "'"));
    ports.initialise_listed_ports();
    ports.end_job(); // nothing sent: no job
    EXPECT_EQ(ports.send_lpt1('A'), ready);
    EXPECT_EQ(ports.send_lpt1('B'), ready);
    ports.end_job();
    EXPECT_EQ(contents(file), "AB<end>\n");
    EXPECT_EQ(ports.send_lpt1('C'), ready);
    ports.end_job();
    ports.end_job();
    // The run started for a third job that never came submits nothing.
    EXPECT_EQ(ports.close_all(), "");
    EXPECT_EQ(contents(file), "AB<end>\nC<end>\n");
}

TEST_F(PrinterPortsTest, JobFailingAtItsEndFaultsTheNextByte) {
    HostPrinterPorts ports(lpt1("|cat > /dev/null; exit 2"));
    ports.initialise_listed_ports();
    EXPECT_EQ(ports.send_lpt1('A'), ready);
    ports.end_job();
    EXPECT_EQ(ports.send_lpt1('B') & PrinterPorts::status_io_error, PrinterPorts::status_io_error);
    // Shown as a fault, so not told again at the end.
    EXPECT_EQ(ports.close_all(), "");
}

TEST_F(PrinterPortsTest, FifoNobodyReadsTimesOut) {
    const std::string fifo = path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int waits = 0;
    HostPrinterPorts ports(lpt1(fifo, 300), [&waits] { ++waits; });
    ports.initialise_listed_ports();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ports.send_lpt1('x') & PrinterPorts::status_timeout, PrinterPorts::status_timeout);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(290));
    EXPECT_LT(waited, std::chrono::milliseconds(3000));
    // The caller could act on a signal while the byte waited.
    EXPECT_GT(waits, 0);
}

TEST_F(PrinterPortsTest, FifoWithAReaderTakesBytesUntilItStopsReading) {
    const std::string fifo = path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    HostPrinterPorts ports(lpt1(fifo, 100));
    ports.initialise_listed_ports();
    EXPECT_EQ(ports.send_lpt1('A'), ready);
    char got = 0;
    EXPECT_EQ(read(reader, &got, 1), 1);
    EXPECT_EQ(got, 'A');
    // The reader stops reading: once the pipe is full the port times out.
    int accepted = 0;
    uint8_t status = ready;
    while (status == ready && accepted < (1 << 22)) {
        status = ports.send_lpt1('B');
        accepted += status == ready;
    }
    EXPECT_EQ(status & PrinterPorts::status_timeout, PrinterPorts::status_timeout);
    EXPECT_GE(accepted, 4096);
    close(reader);
}

TEST_F(PrinterPortsTest, DeviceErrorsMapToPrinterStates) {
    const struct {
        std::string target;
        uint8_t status;
    } cases[] = {
        {"/dev/null", ready},
        // No room on the device is the printer's out-of-paper state.
        {"/dev/full", PrinterPorts::status_out_of_paper | PrinterPorts::status_io_error},
        {"/no/such/directory/lpt1", PrinterPorts::status_io_error},
    };
    for (const auto& c : cases) {
        HostPrinterPorts ports(lpt1(c.target));
        ports.initialise_listed_ports();
        EXPECT_EQ(ports.send_lpt1('x'), c.status) << c.target;
    }
}

TEST(BiosStatusFromLp, InvertsErrorAndAcknowledgeAndDropsLowBits) {
    const struct {
        int lp;
        uint8_t bios;
    } cases[] = {
        {0xDF, 0x90}, // idle and on line: not busy, selected
        {0x58, 0x10}, // busy
        {0x70, 0x38}, // paper out, error line low
        {0xC0, 0x88}, // off line with an error
        {0x00, 0x48},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bios_status_from_lp(c.lp), c.bios) << std::hex << c.lp;
    }
}

} // namespace
