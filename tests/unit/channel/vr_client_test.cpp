// The client side of the vr channel against a real vr daemon (and against
// a fake one that answers nonsense): the lookup a macro player makes.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "channel/vr_channel.h"
#include "channel/vr_client.h"
#include "enhancer/enhancer.h"

namespace {

// A private directory for one test's socket.
class TempDir {
public:
    // mkdtemp fills in the X's in the local array, and path_ copies the name before the array goes
    // out of scope.
    TempDir() {
        char name[] = "/tmp/vr-client-test-XXXXXX";
        path_ = mkdtemp(name);
    }
    // Removes the directory along with the socket inside it; the command's result is ignored.
    ~TempDir() { [[maybe_unused]] const int ignored = std::system(("rm -rf " + path_).c_str()); }
    [[nodiscard]] std::string socket() const { return path_ + "/vr.sock"; }

private:
    std::string path_;
};

// `vr -f` on `socket`, ended by the destructor.
class Daemon {
public:
    // The child sends its standard output into the pipe, sets VR_SOCKET and runs VR_PROGRAM with
    // -f; it exits with 127 if exec fails.
    explicit Daemon(const std::string& socket) {
        int out[2];
        EXPECT_EQ(pipe(out), 0);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            setenv("VR_SOCKET", socket.c_str(), 1);
            execl(VR_PROGRAM, "vr", "-f", static_cast<char*>(nullptr));
            _exit(127);
        }
        // The parent closes its own write end so that the read loop sees end of file if the child
        // dies without printing a line.
        close(out[1]);
        // The first line comes once the socket answers.
        char c;
        // Waits for the daemon's first line, so the constructor returns only once the socket
        // answers, or when the pipe closes.
        while (read(out[0], &c, 1) == 1 && c != '\n') {
        }
        close(out[0]);
    }
    ~Daemon() { stop(); }
    // Sends any signal; the tests use it to stop and resume the daemon.
    void signal(int sig) const { kill(pid_, sig); }
    // Setting pid_ to -1 makes a second stop, such as the destructor's after an explicit one, do
    // nothing.
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
};

// Copies the text together with its NUL into a zeroed buffer, so the text must fit inside bytes
// with its terminator.
[[nodiscard]] TextBuffer text_of(const char* text) {
    TextBuffer buffer{};
    std::memcpy(buffer.bytes, text, std::strlen(text) + 1);
    return buffer;
}

TEST(VrLookup, AnswersTextNotHeldAndOff) {
    TempDir dir;
    Daemon daemon(dir.socket());
    SocketResident resident(dir.socket());
    TextBuffer text = text_of("dir\r");
    ASSERT_EQ(enh_define(resident, 0x3B00, text), 0);

    TextBuffer answer{};
    // The 55h fill means the string check passes only if the lookup itself wrote the terminator.
    std::memset(answer.bytes, 0x55, sizeof answer.bytes);
    EXPECT_EQ(resident.lookup(0x3B00, answer), vr_channel::lookup_found);
    EXPECT_STREQ(reinterpret_cast<const char*>(answer.bytes), "dir\r");
    EXPECT_EQ(resident.lookup(0x3C00, answer), vr_channel::lookup_not_held);
    // As the expectations show, fn81 makes lookups answer off and fn82 makes them answer again.
    [[maybe_unused]] const uint16_t off = enh_fn81(resident);
    EXPECT_EQ(resident.lookup(0x3B00, answer), vr_channel::lookup_off);
    [[maybe_unused]] const uint16_t on = enh_fn82(resident);
    EXPECT_EQ(resident.lookup(0x3B00, answer), vr_channel::lookup_found);
}

TEST(VrLookup, FreeFunctionUsesTheSocketOfTheEnvironment) {
    TempDir dir;
    Daemon daemon(dir.socket());
    // vr_lookup takes its socket from VR_SOCKET, so the variable must be set before the call.
    setenv("VR_SOCKET", dir.socket().c_str(), 1);
    SocketResident loader(dir.socket());
    TextBuffer text = text_of("hello");
    ASSERT_EQ(enh_define(loader, 0x1E00, text), 0);
    uint8_t answer[256];
    EXPECT_EQ(vr_lookup(0x1E00, answer), vr_channel::lookup_found);
    EXPECT_STREQ(reinterpret_cast<const char*>(answer), "hello");
    EXPECT_EQ(vr_lookup(0x1F00, answer), vr_channel::lookup_not_held);
}

TEST(VrLookup, NoDaemonIsAbsentAndARestartedOneIsFoundAgain) {
    TempDir dir;
    SocketResident player(dir.socket());
    TextBuffer answer{};
    // With no daemon listening, the lookup answers absent and the player stays usable for later
    // lookups.
    EXPECT_EQ(player.lookup(0x3B00, answer), vr_lookup_absent);
    {
        Daemon first(dir.socket());
        EXPECT_EQ(player.lookup(0x3B00, answer), vr_channel::lookup_not_held);
    }
    EXPECT_EQ(player.lookup(0x3B00, answer), vr_lookup_absent);
    // The second daemon starts with nothing defined, so the key is defined again through a fresh
    // loader.
    Daemon second(dir.socket());
    SocketResident loader(dir.socket());
    TextBuffer text = text_of("again");
    ASSERT_EQ(enh_define(loader, 0x3B00, text), 0);
    EXPECT_EQ(player.lookup(0x3B00, answer), vr_channel::lookup_found);
    EXPECT_STREQ(reinterpret_cast<const char*>(answer.bytes), "again");
}

// A lookup that vr does not answer in time leaves its question with vr;
// until vr answers it, lookups are answered at once without asking, and
// the answer when it comes makes vr asked again.
TEST(VrLookup, ALateAnswerIsWaitedForWithoutAsking) {
    TempDir dir;
    Daemon daemon(dir.socket());
    SocketResident player(dir.socket());
    // With a 100 ms limit, the stopped daemon below keeps its socket open but never answers, so
    // the lookup times out and its question stays pending.
    player.set_lookup_timeout_ms(100);
    TextBuffer answer{};
    EXPECT_EQ(player.lookup(0x3B00, answer), vr_channel::lookup_not_held);
    EXPECT_EQ(player.late_answer_fd(), -1);
    daemon.signal(SIGSTOP);
    EXPECT_EQ(player.lookup(0x3B00, answer), vr_lookup_absent);
    const int late = player.late_answer_fd();
    ASSERT_GE(late, 0);
    // Not asked again: nothing more is sent while the answer is owed.
    const auto before = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(player.lookup(0x3B00, answer), vr_lookup_absent);
    }
    // Ten lookups that each waited out the 100 ms limit would take at least 1000 ms, so finishing
    // sooner shows that none of them asked.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(100 * 10));
    EXPECT_FALSE(player.take_late_answer());
    daemon.signal(SIGCONT);
    pollfd pfd{late, POLLIN, 0};
    // Waits up to 10 s for the resumed daemon's answer to the pending question to become readable.
    ASSERT_EQ(poll(&pfd, 1, 10000), 1);
    EXPECT_TRUE(player.take_late_answer());
    EXPECT_EQ(player.late_answer_fd(), -1);
    // Once the late answer has been taken, the next lookup asks again and gets a real answer.
    EXPECT_EQ(player.lookup(0x3B00, answer), vr_channel::lookup_not_held);
}

// A server that answers every request with `answer`, once per connection.
void serve_once(int listener, const uint8_t* answer) {
    // Serves a single connection: the canned answer is sent only after a whole request has been
    // read, and then the connection is closed.
    const int fd = accept(listener, nullptr, nullptr);
    uint8_t request[vr_channel::request_size];
    if (fd >= 0 &&
        recv(fd, request, sizeof request, MSG_WAITALL) == static_cast<ssize_t>(sizeof request)) {
        [[maybe_unused]] const ssize_t sent = send(fd, answer, vr_channel::answer_size, 0);
    }
    if (fd >= 0) {
        close(fd);
    }
}

TEST(VrLookup, UnsoundAnswersAreNotTrusted) {
    struct Case {
        const char* what;
        uint16_t ax;
        uint8_t fill;     // every buffer byte
        int lone_mark_at; // where an FFh stands before a terminator, or -1
    };
    // The first case leaves every byte 'x', so there is no terminator; the second puts FFh at byte
    // 254 with no scan code before the terminator; the third uses an AX of 7, which is none of the
    // three results.
    const Case cases[] = {
        {"text without a terminator", 0, 'x', -1},
        {"lone FFh before the terminator", 0, 0, 0},
        {"an answer that is none of the three", 7, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, dir.socket().c_str());
        // The listener is bound and listening before the player is made, so its connection finds
        // the socket.
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(listener, 1), 0);
        uint8_t answer[vr_channel::answer_size];
        TextBuffer text;
        std::memset(text.bytes, c.fill, sizeof text.bytes);
        if (c.lone_mark_at >= 0) {
            std::memset(text.bytes, 'a', sizeof text.bytes);
            text.bytes[254] = 0xFF;
            text.bytes[255] = 0;
        }
        vr_channel::encode_answer(c.ax, text, answer);
        // The server thread handles exactly one connection and is joined after the lookup has
        // finished.
        std::thread server(serve_once, listener, answer);
        SocketResident player(dir.socket());
        TextBuffer got{};
        EXPECT_EQ(player.lookup(0x3B00, got), vr_lookup_absent);
        server.join();
        close(listener);
    }
}

} // namespace
