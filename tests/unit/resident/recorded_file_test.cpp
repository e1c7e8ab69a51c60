// recorded.mac: where it is, what a line holds, and the files it is never
// written through.
#include "resident/record/recorded_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each test gets a fresh directory from mkdtemp, and path_ lies two directories below it, in
// config/vorn, neither of which exists yet. append_recording therefore has to make them itself,
// and the mode checks below see the directories it made.
class RecordedFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so the name must be a writable array, and its
        // contents afterwards are the directory made.
        char name[] = "/tmp/recorded-file-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
        path_ = dir_ + "/config/vorn/recorded.mac";
    }
    // The whole tree goes, with any FIFO or link a case left inside it, so no test sees another's
    // files.
    void TearDown() override { (void)std::system(("rm -rf " + dir_).c_str()); }

    // Binary mode hands back the bytes exactly as written, such as a raw 82h or a newline; a file
    // that does not exist reads as the empty string.
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The buffer starts all zero, so the byte after the copied ones is 00h and ends the text; the
    // given bytes must leave room for that terminator.
    static TextBuffer text_of(const std::string& bytes) {
        TextBuffer text{};
        bytes.copy(reinterpret_cast<char*>(text.bytes), bytes.size());
        return text;
    }

    std::string dir_;
    std::string path_;
};

// Expected cases: "/cfg" becomes /cfg/vorn/recorded.mac. An XDG_CONFIG_HOME that is not absolute,
// such as "relative", counts as unset and HOME/.config is used. With neither variable the path is
// empty.
TEST_F(RecordedFile, PathFollowsXdgConfigHomeElseHome) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string saved_config = config != nullptr ? config : "";
    const char* home = std::getenv("HOME");
    const std::string saved_home = home != nullptr ? home : "";
    setenv("HOME", "/home/me", 1);
    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(recorded_file_path(), "/cfg/vorn/recorded.mac");
    setenv("XDG_CONFIG_HOME", "relative", 1);
    EXPECT_EQ(recorded_file_path(), "/home/me/.config/vorn/recorded.mac");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(recorded_file_path(), "/home/me/.config/vorn/recorded.mac");
    unsetenv("HOME");
    EXPECT_EQ(recorded_file_path(), "");
    setenv("HOME", saved_home.c_str(), 1);
    // XDG_CONFIG_HOME was removed above, so it is put back only when it was there at the start.
    if (config != nullptr) {
        setenv("XDG_CONFIG_HOME", saved_config.c_str(), 1);
    }
}

// Lines are appended in vorn --save's form, UTF-8 or code page 437; the
// directories are made 0700 and the file 0600.
TEST_F(RecordedFile, AppendsOneLinePerRecording) {
    // 4000h is written as <F6>, and the carriage return inside the quotes as \r; a true last
    // argument writes the text as UTF-8.
    EXPECT_EQ(append_recording(path_, 0x4000, text_of("hello\r"), true), "");
    // FFh 48h is a reference pair and is written <Up>; 82h becomes é (C3h A9h) in UTF-8; '<' is
    // escaped as \< so it cannot open a key name.
    EXPECT_EQ(append_recording(path_, 0x4100, text_of("\xFF\x48\x82<"), true), "");
    // With false the code-page-437 byte 82h goes into the file unchanged.
    EXPECT_EQ(append_recording(path_, 0x4200, text_of("\x82"), false), "");
    EXPECT_EQ(read(path_), "<F6>=\"hello\\r\"\n<F7>=\"<Up>\xC3\xA9\\<\"\n<F8>=\"\x82\"\n");
    struct stat info {};
    ASSERT_EQ(stat(path_.c_str(), &info), 0);
    // Masking with 07777 drops the file-type bits and leaves the permission, setuid, setgid and
    // sticky bits.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    ASSERT_EQ(stat((dir_ + "/config/vorn").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}

// What is no regular file of the user's, or comes through a link that
// another user could have planted, is never written to; each says why.
TEST_F(RecordedFile, RefusesWhatItMustNotWriteTo) {
    // Only config is made here, so that each case can build vorn in its own way.
    const std::string vorn = dir_ + "/config/vorn";
    ASSERT_EQ(mkdir((dir_ + "/config").c_str(), 0700), 0);
    // make builds the situation, and says is a piece of text the refusal message must contain.
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* says;
    };
    const std::string elsewhere = dir_ + "/elsewhere.mac";
    const Case cases[] = {
        {"the directory is a file", [&] { std::ofstream(vorn) << "x"; }, "is not a directory"},
        {"a FIFO",
         [&] {
             ASSERT_EQ(mkdir(vorn.c_str(), 0700), 0);
             ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
         },
         "recorded.mac"},
        {"a link in a directory others can write to",
         [&] {
             // The mode given to mkdir is cut by the umask, so chmod is what really opens the
             // directory to group and others.
             ASSERT_EQ(mkdir(vorn.c_str(), 0777), 0);
             ASSERT_EQ(chmod(vorn.c_str(), 0777), 0);
             // The link points at elsewhere.mac, which does not exist, so any write through the
             // link would create it.
             ASSERT_EQ(symlink(elsewhere.c_str(), path_.c_str()), 0);
         },
         "is a symbolic link in"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        (void)std::system(("rm -rf " + vorn + " " + elsewhere).c_str());
        c.make();
        // A non-empty answer is the reason the record was not written.
        const std::string problem = append_recording(path_, 0x4000, text_of("x"), true);
        EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
        // access failing shows that nothing was created at the link's target.
        EXPECT_EQ(access(elsewhere.c_str(), F_OK), -1);
    }
}

// A link in the user's own closed directory is followed, as a printer
// file's is.
TEST_F(RecordedFile, FollowsALinkInTheUsersOwnDirectory) {
    // Here config and vorn are both 0700 and belong to the user, unlike the open directory of the
    // refusal case.
    const std::string vorn = dir_ + "/config/vorn";
    ASSERT_EQ(mkdir((dir_ + "/config").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(vorn.c_str(), 0700), 0);
    const std::string elsewhere = dir_ + "/elsewhere.mac";
    ASSERT_EQ(symlink(elsewhere.c_str(), path_.c_str()), 0);
    EXPECT_EQ(append_recording(path_, 0x4000, text_of("x"), true), "");
    // The line lands in the link's target, and the link is not replaced by a regular file.
    EXPECT_EQ(read(elsewhere), "<F6>=\"x\"\n");
}

} // namespace
