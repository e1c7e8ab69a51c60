/*
 * Exercises HostPrinterPorts, which carries bytes sent to LPT1 to a host target: a file it appends
 * to, a device, a FIFO, or a command after "|" that receives each job on its input. A port is
 * built from Settings (an optional target per LPT port plus a timeout) and opened with
 * initialise_listed_ports. It is fed byte by byte with send_lpt1, which returns a printer status
 * byte, finishes each job with end_lpt1_job, and shuts down with close_all, whose returned text
 * reports problems not already shown as a status. Each test works in its own temporary directory,
 * and cases that need files of another user run only as root.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/host/printer_ports.h"

namespace {

// The status of a port that took a byte without trouble; tests compare whole status bytes against
// it.
constexpr uint8_t ready = PrinterPorts::status_not_busy | PrinterPorts::status_selected;

class PrinterPortsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the XXXXXX in place and creates the directory with mode 0700, so each
        // test starts from an empty directory of its own.
        char pattern[] = "/tmp/fkeylabel-lpt-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // The path is quoted for the shell, and a failed removal fails the test.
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
    // Only LPT1 is set; the other ports stay unlisted. Tests that wait on a target pass a shorter
    // timeout.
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
    // The bytes include control codes and FFh. All must pass through unchanged and land after the
    // "OLD" the file already held.
    const std::string bytes = "| \x0fINDEX  \x12|\r\n\x0e\xff";
    for (char byte : bytes) {
        EXPECT_EQ(ports.send_lpt1(uint8_t(byte)), ready);
    }
    // An empty report from close_all means nothing went wrong.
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
    // An unset LPT1 leaves that port unlisted even when LPT2 is set, an empty value still lists
    // it, and a timeout that is not a number falls back to the default.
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
        // setenv and unsetenv change the whole process environment, so each case sets all four
        // variables and the test unsets them at the end for later tests.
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
    // Each command ends without reading: it exits with failure, kills itself, or cannot be found.
    for (const char* command : {"|false", "|exit 1", "|kill -9 $$", "|no-such-spooler-here"}) {
        HostPrinterPorts ports(lpt1(command));
        ports.initialise_listed_ports();
        // By the time a label is printed the command has long given up.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // A spooler that failed shows only the error bit, not out-of-paper.
        const uint8_t status = ports.send_lpt1(' ');
        EXPECT_EQ(status & (PrinterPorts::status_io_error | PrinterPorts::status_out_of_paper),
                  PrinterPorts::status_io_error)
            << command;
        // Already shown as a fault: not told again at the end.
        EXPECT_EQ(ports.close_all(), "") << command;
    }
}

TEST_F(PrinterPortsTest, SpoolerCommandGetsEveryByteOfItsJob) {
    const std::string file = path("spooled.prn");
    HostPrinterPorts ports(lpt1("|cat >> '" + file + "'"));
    ports.initialise_listed_ports();
    std::string bytes;
    // 2000 bytes cycling through 0 to 250, NUL included, check that the command gets binary data
    // intact and in order.
    for (int i = 0; i < 2000; ++i) {
        bytes += char(i % 251);
    }
    for (char byte : bytes) {
        ASSERT_EQ(ports.send_lpt1(uint8_t(byte)), ready);
    }
    // The file is read as soon as end_lpt1_job returns, so the job's end must wait for the command
    // to finish.
    EXPECT_EQ(ports.end_lpt1_job(), ready);
    EXPECT_EQ(contents(file), bytes);
    EXPECT_EQ(ports.close_all(), "");
}

// The end of a job tells how the command ended, for that job.
TEST_F(PrinterPortsTest, EndOfAJobReportsHowItsCommandEnded) {
    const struct {
        const char* command;
        uint8_t status;
    } cases[] = {
        {"|cat > /dev/null", ready},
        {"|cat > /dev/null; exit 3", PrinterPorts::status_io_error},
        {"|cat > /dev/null; kill -9 $$", PrinterPorts::status_io_error},
        // Reads nothing, yet fails only once it has been given everything.
        {"|sleep 0.2; exit 1", PrinterPorts::status_io_error},
    };
    for (const auto& c : cases) {
        HostPrinterPorts ports(lpt1(c.command));
        ports.initialise_listed_ports();
        EXPECT_EQ(ports.send_lpt1('x'), ready) << c.command;
        // Exiting with a non-zero status, being killed, or failing after its input has ended all
        // give io_error when the job ends.
        EXPECT_EQ(ports.end_lpt1_job(), c.status) << c.command;
        EXPECT_EQ(ports.close_all(), "") << c.command;
    }
}

TEST_F(PrinterPortsTest, EachJobRunsTheSpoolerOnce) {
    const std::string file = path("jobs");
    // The command appends <end> only after its input ends, so each submitted job leaves one marker
    // in the file.
    HostPrinterPorts ports(lpt1("|cat >> '" + file + "'; echo '<end>' >> '" + file + "'"));
    ports.initialise_listed_ports();
    EXPECT_EQ(ports.end_lpt1_job(), ready); // nothing sent: no job
    EXPECT_EQ(ports.send_lpt1('A'), ready);
    EXPECT_EQ(ports.send_lpt1('B'), ready);
    EXPECT_EQ(ports.end_lpt1_job(), ready);
    EXPECT_EQ(contents(file), "AB<end>\n");
    EXPECT_EQ(ports.send_lpt1('C'), ready);
    EXPECT_EQ(ports.end_lpt1_job(), ready);
    // A second end in a row has no job to end and still returns ready.
    EXPECT_EQ(ports.end_lpt1_job(), ready);
    // The run started for a third job that never came submits nothing.
    EXPECT_EQ(ports.close_all(), "");
    EXPECT_EQ(contents(file), "AB<end>\nC<end>\n");
}

// Does a process of this group still run (a zombie does not count)?
bool group_alive(pid_t group) {
    // Reads the stat line of every /proc entry. Entries that are not processes have no stat to
    // read and are skipped.
    DIR* proc = opendir("/proc");
    bool alive = false;
    while (dirent* entry = proc != nullptr ? readdir(proc) : nullptr) {
        std::ifstream in(std::string("/proc/") + entry->d_name + "/stat");
        std::string stat;
        // The command name is in parentheses and may itself contain spaces or ")", so the fields
        // are located after the last ") ".
        if (!std::getline(in, stat) || stat.rfind(") ") == std::string::npos) {
            continue;
        }
        // After the command's name: state, parent, process group.
        std::istringstream fields(stat.substr(stat.rfind(") ") + 2));
        char state = 0;
        pid_t parent = 0;
        pid_t pgrp = 0;
        fields >> state >> parent >> pgrp;
        // Once any non-zombie member of the group is found, alive stays true for the rest of the
        // scan.
        alive = alive || (pgrp == group && state != 'Z');
    }
    if (proc != nullptr) {
        closedir(proc);
    }
    return alive;
}

// A signalled process needs a moment to be gone: waits for the group to
// empty, for at most two seconds. True when it did.
bool group_ends(pid_t group) {
    // 200 tries 10 ms apart give the two seconds.
    for (int i = 0; i < 200; ++i) {
        if (!group_alive(group)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Polls the file into which the spooler's shell writes its $$, for at most two seconds. A result
// of 0 means it never appeared, and callers assert against that.
pid_t read_pid(const std::string& file) {
    for (int i = 0; i < 200; ++i) {
        std::ifstream in(file);
        pid_t pid = 0;
        if (in >> pid && pid > 0) {
            return pid;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

// With a 300 ms timeout, end_lpt1_job must return status_timeout after at least that long (290
// allows for clock slack) and well under three seconds, and the whole process group must then be
// gone. In the third case the shell and its background sleep, which inherits the ignored signal,
// ignore SIGTERM, so the group ending shows the stop goes beyond SIGTERM.
TEST_F(PrinterPortsTest, JobStillRunningAfterTheTimeoutIsStoppedAsATimeout) {
    const struct {
        const char* what;
        std::string body;
    } cases[] = {
        {"reads all, then hangs", "cat > /dev/null; sleep 1000"},
        {"never reads", "sleep 1000"},
        {"ignores SIGTERM", "trap '' TERM; cat > /dev/null; sleep 1000 & wait"},
    };
    for (const auto& c : cases) {
        const std::string pid_file = path("pid");
        // Removing the pid file first keeps read_pid from picking up the previous case's pid.
        std::remove(pid_file.c_str());
        HostPrinterPorts ports(lpt1("|echo $$ > '" + pid_file + "'; " + c.body, 300));
        ports.initialise_listed_ports();
        const pid_t group = read_pid(pid_file);
        ASSERT_GT(group, 0) << c.what;
        EXPECT_EQ(ports.send_lpt1('x'), ready) << c.what;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ports.end_lpt1_job(), PrinterPorts::status_timeout) << c.what;
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_GE(waited, std::chrono::milliseconds(290)) << c.what;
        EXPECT_LT(waited, std::chrono::milliseconds(3000)) << c.what;
        EXPECT_TRUE(group_ends(group)) << c.what;
        EXPECT_EQ(ports.close_all(), "") << c.what;
    }
}

TEST_F(PrinterPortsTest, NoCommandOutlivesClosing) {
    // A spooler started for a job that never came, and one left in the
    // middle of a job by a stop: both are ended, and neither sees the end of
    // its input, which would submit the job.
    const std::string pid_file = path("pid");
    const std::string done = path("submitted");
    // With 0 bytes the spooler is still waiting for a job; with 5 it is stopped in the middle of
    // one.
    for (int sent : {0, 5}) {
        std::remove(pid_file.c_str());
        HostPrinterPorts ports(
            lpt1("|echo $$ > '" + pid_file + "'; cat > /dev/null; touch '" + done + "'"));
        ports.initialise_listed_ports();
        const pid_t group = read_pid(pid_file);
        ASSERT_GT(group, 0);
        for (int i = 0; i < sent; ++i) {
            EXPECT_EQ(ports.send_lpt1('x'), ready);
        }
        EXPECT_EQ(ports.close_all(), "");
        EXPECT_TRUE(group_ends(group)) << sent;
        // The touch runs only if cat saw its input end, so the file's absence shows the job was
        // never submitted.
        EXPECT_NE(access(done.c_str(), F_OK), 0) << sent;
    }
}

// Where others may write, a link in the printer file's place could point at
// any file of the user's: it is not followed. Elsewhere it is.
TEST_F(PrinterPortsTest, LinkInADirectoryOthersWriteToIsNotFollowed) {
    const std::string victim = path("victim");
    std::ofstream(victim) << "MINE";
    for (mode_t mode : {mode_t{0777}, mode_t{01777}, mode_t{0755}}) {
        const std::string dir = path("shared");
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        const std::string link = dir + "/overlay.prn";
        ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
        // The directory is made 0700 and only then given its mode by chmod, because mkdir's mode
        // is narrowed by the umask. 0777 and 01777 let others write; 0755 does not.
        ASSERT_EQ(chmod(dir.c_str(), mode), 0);
        HostPrinterPorts ports(lpt1(link));
        ports.initialise_listed_ports();
        const bool shared = (mode & S_IWOTH) != 0;
        EXPECT_EQ(ports.send_lpt1('x'), shared ? PrinterPorts::status_io_error : ready) << mode;
        const std::string report = ports.close_all();
        // A refused link leaves the victim unchanged, and the refusal appears in close_all's
        // report.
        EXPECT_EQ(contents(victim), shared ? "MINE" : "MINEx") << mode;
        EXPECT_EQ(report.empty(), !shared) << mode;
        if (shared) {
            EXPECT_NE(report.find("LPT1: " + link + " is a symbolic link"), std::string::npos)
                << report;
        }
        // Restores the victim and removes the directory, so each mode starts again from nothing.
        std::ofstream(victim) << "MINE";
        ASSERT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
    }
}

// What stands at the printer file's name, in a directory set up as a case
// says, and whether it is used. Another user is `nobody`, so these need
// root.
struct PlaceCase {
    const char* what;
    uid_t dir_owner; // 0: this user (root), else nobody
    gid_t dir_group;
    mode_t dir_mode;
    // Creates whatever stands at the port's name, given that path and the victim file.
    void (*make)(const std::string& at, const std::string& victim);
    const char* refusal; // empty: used, and the byte lands in `victim` or at the name
    // The printer file's path in the directory, when not its one name: a
    // link made there as a directory part leads on to the victim's name.
    const char* port = "overlay.prn";
};

// Falls back to 65534 when the system has no entry for nobody.
uid_t nobody_uid() {
    const passwd* nobody = getpwnam("nobody");
    return nobody != nullptr ? nobody->pw_uid : 65534;
}

void link_to_victim(const std::string& at, const std::string& victim) {
    ASSERT_EQ(symlink(victim.c_str(), at.c_str()), 0);
}
void own_file(const std::string& at, const std::string&) {
    std::ofstream(at) << "";
}
void others_file(const std::string& at, const std::string&) {
    std::ofstream(at) << "";
    ASSERT_EQ(chown(at.c_str(), nobody_uid(), 0), 0);
}
void hard_link_to_victim(const std::string& at, const std::string& victim) {
    ASSERT_EQ(link(victim.c_str(), at.c_str()), 0);
}
void others_fifo(const std::string& at, const std::string&) {
    ASSERT_EQ(mkfifo(at.c_str(), 0666), 0);
    ASSERT_EQ(chown(at.c_str(), nobody_uid(), 0), 0);
}
// Character device 1,3 is the null device on Linux, so bytes written to it vanish.
void own_null_device(const std::string& at, const std::string&) {
    ASSERT_EQ(mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
}
void others_null_device(const std::string& at, const std::string& victim) {
    own_null_device(at, victim);
    ASSERT_EQ(chown(at.c_str(), nobody_uid(), 0), 0);
}
void link_to_a_link_in_tmp(const std::string& at, const std::string& victim) {
    // A private directory's link that leads into a shared one, where a
    // second link would lead on to the victim.
    const std::string shared = at + ".shared";
    // chmod after mkdir, so the umask cannot narrow the 0777.
    ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
    ASSERT_EQ(symlink(victim.c_str(), (shared + "/overlay.prn").c_str()), 0);
    ASSERT_EQ(symlink((shared + "/overlay.prn").c_str(), at.c_str()), 0);
}
// `at` is the directory's overlay.prn; "sub" beside it leads to the
// victim's own directory, where the port's path goes on to the victim.
void directory_link_to_victims_directory(const std::string& at, const std::string& victim) {
    const std::string sub = at.substr(0, at.rfind('/')) + "/sub";
    // sub points at the directory holding the victim, so place/sub/victim names the victim itself.
    ASSERT_EQ(symlink(victim.substr(0, victim.rfind('/')).c_str(), sub.c_str()), 0);
}
// A real directory of the user's own in the place, with the link in it.
void deeper_directory_link(const std::string& at, const std::string& victim) {
    // The real directory d sits inside place, and its sub link leads on to the victim's directory,
    // so place/d/sub/victim names the victim.
    const std::string deeper = at.substr(0, at.rfind('/')) + "/d";
    ASSERT_EQ(mkdir(deeper.c_str(), 0755), 0);
    ASSERT_EQ(symlink(victim.substr(0, victim.rfind('/')).c_str(), (deeper + "/sub").c_str()), 0);
}
// The same, the directory belonging to another user.
void deeper_directory_link_of_another_user(const std::string& at, const std::string& victim) {
    deeper_directory_link(at, victim);
    ASSERT_EQ(chown((at.substr(0, at.rfind('/')) + "/d").c_str(), nobody_uid(), 0), 0);
}
void link_to_dev_null(const std::string& at, const std::string&) {
    ASSERT_EQ(symlink("/dev/null", at.c_str()), 0);
}

// Each case builds a fresh directory called place, fills it with make, gives it the case's owner
// and mode, sends one byte, and checks the status, the victim's contents and close_all's report.
TEST_F(PrinterPortsTest, ShapeOfThePlaceDecidesWhatIsWrittenTo) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    const uid_t nobody = nobody_uid();
    // gid 0 has no member but root; the group of `daemon` has daemon.
    const gid_t shared_group = getgrnam("daemon") != nullptr ? getgrnam("daemon")->gr_gid : 1;
    // A link is followed in the user's own directories that others cannot write to, where a group
    // with no member besides root counts as private. It is refused where others may write, in
    // another user's directory, or when it leads on into such a place, even two directory parts
    // down. Other users' files and FIFOs are refused even in a private directory, while another
    // user's device is refused where others may write but used in a private directory.
    const PlaceCase cases[] = {
        {"link, own private directory", 0, 0, 0755, link_to_victim, ""},
        {"link, others may write", 0, 0, 0777, link_to_victim,
         "is a symbolic link in a directory others can write to; not following it"},
        {"link, sticky and others may write", 0, 0, 01777, link_to_victim,
         "is a symbolic link in a directory others can write to; not following it"},
        {"link, another user's directory", nobody, 0, 0755, link_to_victim,
         "is a symbolic link in a directory of another user"},
        {"link, group with others may write", 0, shared_group, 0775, link_to_victim,
         "is a symbolic link in a directory its group"},
        {"link, group of one may write", 0, 0, 0775, link_to_victim, ""},
        {"link into a shared directory", 0, 0, 0755, link_to_a_link_in_tmp,
         "overlay.prn is a symbolic link in a directory others can write to"},
        {"link to a device", 0, 0, 0755, link_to_dev_null, ""},
        {"own file, others may write", 0, 0, 0777, own_file, ""},
        {"another user's file", 0, 0, 0777, others_file, "is a file of another user"},
        {"another user's file, private directory", 0, 0, 0700, others_file,
         "is a file of another user"},
        {"hard link, others may write", 0, 0, 0777, hard_link_to_victim,
         "is a file with other names in a directory others can write to"},
        {"another user's FIFO, others may write", 0, 0, 0777, others_fifo,
         "is a FIFO of another user"},
        {"another user's FIFO, private directory", 0, 0, 0700, others_fifo,
         "is a FIFO of another user"},
        {"own device, others may write", 0, 0, 0777, own_null_device, ""},
        {"another user's device, others may write", 0, 0, 0777, others_null_device,
         "is a device of another user"},
        {"another user's device, private directory", 0, 0, 0700, others_null_device, ""},
        {"link as a directory part, own private directory", 0, 0, 0755,
         directory_link_to_victims_directory, "", "sub/victim"},
        {"link as a directory part, others may write", 0, 0, 0777,
         directory_link_to_victims_directory,
         "place/sub is a symbolic link in a directory others can write to; not following it",
         "sub/victim"},
        {"link as a directory part, sticky and others may write", 0, 0, 01777,
         directory_link_to_victims_directory,
         "place/sub is a symbolic link in a directory others can write to", "sub/victim"},
        {"link as a directory part, another user's directory", nobody, 0, 0755,
         directory_link_to_victims_directory,
         "place/sub is a symbolic link in a directory of another user", "sub/victim"},
        {"link two parts down, own directories", 0, 0, 0755, deeper_directory_link, "",
         "d/sub/victim"},
        {"link two parts down, another user's directory in a private one", 0, 0, 0700,
         deeper_directory_link_of_another_user,
         "place/d/sub is a symbolic link in a directory of another user", "d/sub/victim"},
        {"link two parts down, own directory in a shared one", 0, 0, 0777, deeper_directory_link,
         "", "d/sub/victim"},
    };
    const std::string victim = path("victim");
    for (const PlaceCase& c : cases) {
        std::ofstream(victim) << "MINE";
        const std::string dir = path("place");
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        const std::string at = dir + "/overlay.prn";
        // make runs while place is still root's and 0700, before chown and chmod give it the
        // case's shape.
        c.make(at, victim);
        ASSERT_EQ(chown(dir.c_str(), c.dir_owner, c.dir_group), 0) << c.what;
        ASSERT_EQ(chmod(dir.c_str(), c.dir_mode), 0) << c.what;
        HostPrinterPorts ports(lpt1(dir + "/" + c.port, 300));
        ports.initialise_listed_ports();
        const uint8_t status = ports.send_lpt1('x');
        const std::string report = ports.close_all();
        const bool refused = c.refusal[0] != '\0';
        EXPECT_EQ(status, refused ? PrinterPorts::status_io_error : ready) << c.what;
        // Only a link straight to the victim, or a port path through a sub link, can reach the
        // victim; every other case writes at the name itself, if it writes at all.
        const bool to_victim = c.make == link_to_victim || c.port != std::string("overlay.prn");
        EXPECT_EQ(contents(victim), refused || !to_victim ? "MINE" : "MINEx") << c.what;
        if (refused) {
            // rfind at position 0 checks that the report starts with the port's name.
            EXPECT_EQ(report.rfind("LPT1: ", 0), 0u) << c.what << ": " << report;
            EXPECT_NE(report.find(c.refusal), std::string::npos) << c.what << ": " << report;
        } else {
            EXPECT_EQ(report, "") << c.what;
        }
        // The .shared directory made by link_to_a_link_in_tmp lies beside place, so it is removed
        // too; rm -rf ignores it when it is absent.
        ASSERT_EQ(std::system(("rm -rf '" + dir + "' '" + at + ".shared'").c_str()), 0);
    }
}

// Another user swaps the FIFO of the user's own, which waits for its
// reader, for a link to a file of the user's: the next try does not follow
// it.
TEST_F(PrinterPortsTest, FifoSwappedForALinkWhileWaitingIsNotFollowed) {
    const std::string victim = path("victim");
    std::ofstream(victim) << "MINE";
    const std::string dir = path("shared");
    ASSERT_EQ(mkdir(dir.c_str(), 0777), 0);
    // chmod after mkdir so the umask cannot keep others from writing.
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    const std::string fifo = dir + "/overlay.prn";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string swap = dir + "/swap";
    ASSERT_EQ(symlink(victim.c_str(), swap.c_str()), 0);
    bool swapped = false;
    // The callback runs while the port waits for the FIFO's reader. On its first call it renames
    // the link over the FIFO, so the next attempt finds a link in a directory others may write to.
    HostPrinterPorts ports(lpt1(fifo, 2000), [&] {
        if (!swapped) {
            swapped = rename(swap.c_str(), fifo.c_str()) == 0;
        }
    });
    ports.initialise_listed_ports();
    EXPECT_EQ(ports.send_lpt1('x'), PrinterPorts::status_io_error);
    EXPECT_TRUE(swapped);
    EXPECT_EQ(contents(victim), "MINE");
    EXPECT_NE(ports.close_all().find("is a symbolic link in a directory others can write to"),
              std::string::npos);
}

TEST_F(PrinterPortsTest, FifoNobodyReadsTimesOut) {
    const std::string fifo = path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int waits = 0;
    HostPrinterPorts ports(lpt1(fifo, 300), [&waits] { ++waits; });
    ports.initialise_listed_ports();
    const auto start = std::chrono::steady_clock::now();
    // Only the timeout bit is checked; other bits may accompany it.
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
    // O_NONBLOCK lets the reader open without waiting for a writer. The descriptor stays open, so
    // the port finds a reader when it opens the FIFO.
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
    // The cap of 4194304 bytes keeps the loop from running for ever if the pipe never fills.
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

// Worked case: 0xDF loses its low three bits and becomes 0xD8. Flipping the error bit 08h and the
// acknowledge bit 40h, together 48h, then gives 90h, and the same rule turns 00h into 48h.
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
