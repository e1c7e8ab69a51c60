/*
 * Tests the safe_path helpers on a throwaway tree under /tmp. SetUp gives each test a fresh
 * directory holding a 0700 "private" directory with a file "victim" that contains MINE. The tests
 * plant symlinks, a hard link, a FIFO and another user's entries around that file. They then check
 * that open_own_file_for_append and find either refuse with the expected reason text or reach the
 * file. TearDown deletes the tree with rm -rf.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/safe_path.h"

namespace {

uid_t nobody_uid() {
    const passwd* nobody = getpwnam("nobody");
    // When the password database has no "nobody" entry, a fixed fallback uid is used, so the tests
    // still have some uid other than root's.
    return nobody != nullptr ? nobody->pw_uid : 65534;
}

std::string contents(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class SafePathTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/safe-path-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // mkdtemp creates the directory 0700, and the mode is set here explicitly.
        ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(path("private").c_str(), 0700), 0);
        std::ofstream(path("private/victim")) << "MINE";
    }
    void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0); }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    // A directory `name` with `mode`, owned by `owner`.
    std::string place(const std::string& name, mode_t mode, uid_t owner) const {
        const std::string at = path(name);
        // These are EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in
        // functions returning void. The mode is set after chown so the requested bits, including
        // the sticky bit, are what remain.
        EXPECT_EQ(mkdir(at.c_str(), 0700), 0);
        EXPECT_EQ(chown(at.c_str(), owner, 0), 0);
        EXPECT_EQ(chmod(at.c_str(), mode), 0);
        return at;
    }

    std::string dir_;
};

// The recorded macros' way in: an own regular file is appended to (made
// when missing); anything else, or anything reached through a link another
// user could have planted, is refused at once with its reason.
TEST_F(SafePathTest, OwnFileForAppendingIsAnOwnRegularFileReachedSafely) {
    // chown to another owner needs root, so without it the whole test is skipped.
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    const uid_t nobody = nobody_uid();
    struct Case {
        const char* what;
        std::string path;
        const char* refusal; // empty: appended to
    };
    const std::string sticky = place("sticky", 01777, 0);
    const std::string theirs = place("theirs", 0755, nobody);
    const std::string mine = place("mine", 0755, 0);
    // The symlink target is the private file, reached through a world-writable sticky directory.
    ASSERT_EQ(symlink(path("private/victim").c_str(), (sticky + "/link").c_str()), 0);
    // The same symlink to the private directory sits under both another user's directory and
    // root's own one, so only the owner of the containing directory differs between the two cases.
    ASSERT_EQ(symlink(path("private").c_str(), (theirs + "/d").c_str()), 0);
    ASSERT_EQ(symlink(path("private").c_str(), (mine + "/d").c_str()), 0);
    ASSERT_EQ(mkfifo((mine + "/fifo").c_str(), 0600), 0);
    std::ofstream(theirs + "/file") << "THEIRS";
    ASSERT_EQ(chown((theirs + "/file").c_str(), nobody, 0), 0);
    // The hard link gives victim a second name inside the sticky directory.
    ASSERT_EQ(link(path("private/victim").c_str(), (sticky + "/hard").c_str()), 0);
    const Case cases[] = {
        {"link as the last part, sticky directory", sticky + "/link",
         "is a symbolic link in a directory others can write to; not following it"},
        {"link as a directory part, another user's directory", theirs + "/d/victim",
         "is a symbolic link in a directory of another user"},
        {"hard link, sticky directory", sticky + "/hard",
         "is a file with other names in a directory others can write to"},
        {"another user's file", theirs + "/file", "is a file of another user"},
        {"FIFO", mine + "/fifo", "is a FIFO, not a regular file"},
        {"device", "/dev/null", "is a device, not a regular file"},
        {"link as a directory part, own directory", mine + "/d/victim", ""},
    };
    for (const Case& c : cases) {
        // Opening a FIFO for writing can block with no reader, so each call is timed and a hang
        // shows up as a failure here.
        const auto started = std::chrono::steady_clock::now();
        safe_path::Opened opened = safe_path::open_own_file_for_append(c.path);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << c.what;
        if (c.refusal[0] != '\0') {
            EXPECT_EQ(opened.fd, -1) << c.what;
            EXPECT_NE(opened.refusal.find(c.refusal), std::string::npos)
                << c.what << ": " << opened.shown << " " << opened.refusal;
            continue;
        }
        ASSERT_GE(opened.fd, 0) << c.what << ": " << opened.refusal;
        EXPECT_EQ(write(opened.fd, "+", 1), 1);
        close(opened.fd);
    }
    // Only the last case writes, through mine/d, so victim gains exactly one "+". A refused case
    // that had still written would show here as an extra "+".
    EXPECT_EQ(contents(path("private/victim")), "MINE+");
    // A missing file is made, in a directory of the user's own.
    safe_path::Opened made = safe_path::open_own_file_for_append(mine + "/recorded.mac");
    ASSERT_GE(made.fd, 0) << made.refusal;
    close(made.fd);
    // A file made by the call holds nothing until something is written to it.
    EXPECT_EQ(contents(mine + "/recorded.mac"), "");
}

// A relative path is walked from the working directory; the refusal names
// the part that was refused, as the user wrote the path.
TEST_F(SafePathTest, RelativePathIsWalkedFromTheWorkingDirectory) {
    const std::string shared = path("shared");
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    // The mode is set after mkdir so the umask cannot narrow 0777.
    ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
    ASSERT_EQ(symlink(path("private").c_str(), (shared + "/d").c_str()), 0);
    char* before = getcwd(nullptr, 0);
    // find is given relative paths, so the working directory is moved into the tree. It is
    // restored before any EXPECT, so the process does not stay inside a directory that TearDown
    // deletes.
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    const safe_path::Place place = safe_path::find("shared/d/victim");
    const safe_path::Place mine = safe_path::find("private/../private/victim");
    ASSERT_EQ(chdir(before), 0);
    std::free(before);
    EXPECT_FALSE(place.found());
    // shown is the refused part as written, relative, not the absolute path.
    EXPECT_EQ(place.shown, "shared/d");
    EXPECT_EQ(place.refusal, "is a symbolic link in a directory others can write to; not "
                             "following it");
    EXPECT_TRUE(mine.found());
    EXPECT_EQ(mine.name, "victim");
    EXPECT_EQ(mine.shared, "");
}

} // namespace
