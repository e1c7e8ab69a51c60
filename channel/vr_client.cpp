#include "channel/vr_client.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include "channel/vr_channel.h"
#include "enhancer/enhancer.h"
#include "platform/host/monotonic_clock.h"

namespace {

// Bounds every later send, receive and connect on `fd` to `ms`.
void set_timeouts(int fd, int64_t ms) {
    const timeval limit{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

[[nodiscard]] bool timed_out_error() {
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINPROGRESS;
}

// A connection idle for longer than this may have been ended by the
// daemon, and is looked at before it is used again. The daemon never ends
// one that made a call within the last second to make room; looking well
// before that leaves no moment in which a connection it ended is used
// unlooked at.
constexpr int64_t idle_check_ms = 500;

} // namespace

VrConnection::VrConnection(std::string socket_path)
    : path_(std::move(socket_path)), timeout_ms_(vr_channel::timeout_ms()) {}

VrConnection::~VrConnection() {
    close();
}

void VrConnection::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    owed_ = 0;
}

namespace {

// Says on standard error why the socket is not used; the same reason only
// once per process, since a macro player asks again at every key.
void refuse(const std::string& what, const std::string& problem) {
    static std::string said;
    const std::string message = what + " " + problem + "; not using it";
    if (message != said) {
        std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, message.c_str());
        said = message;
    }
}

// The address of the socket file open (O_PATH) at `file_fd`: reached
// through that descriptor, so that it is the very file checked, whatever
// the length of its name; the whole path where /proc is not there.
[[nodiscard]] bool address_of(int file_fd, const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    std::string through = "/proc/self/fd/" + std::to_string(file_fd);
    if (!vr_channel::descriptors_by_name()) {
        through = path;
    }
    if (through.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, through.c_str(), through.size() + 1);
    return true;
}

// Opens the socket file `name` in the directory open at `dir_fd` as a
// place to connect to (O_PATH, a link not followed) and checks it on that
// descriptor. Returns the descriptor, or -1 with what is wrong in
// `problem` (empty when there is nothing there).
[[nodiscard]] int open_socket_file(int dir_fd, const std::string& name, std::string& problem) {
    problem.clear();
    const int fd = openat(dir_fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0) {
        if (errno != ENOENT) {
            problem = std::string("cannot be examined: ") + std::strerror(errno);
        }
    } else {
        problem = vr_channel::socket_file_problem(info);
    }
    if (fd >= 0 && !problem.empty()) {
        close(fd);
        return -1;
    }
    return fd;
}

// The server at the other end runs as this user (or as root).
[[nodiscard]] bool served_by_own_user(int fd, uid_t& uid, pid_t& pid) {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
        return false;
    }
    uid = peer.uid;
    pid = peer.pid;
    return peer.uid == geteuid() || peer.uid == 0;
}

} // namespace

bool VrConnection::open() {
    if (fd_ >= 0) {
        return true;
    }
    const std::string directory = vr_channel::directory_of(path_);
    const std::string name = vr_channel::base_name(path_);
    std::string problem;
    const int dir_fd = vr_channel::open_private_directory(directory, problem);
    if (dir_fd < 0) {
        if (!problem.empty()) {
            refuse("directory " + directory, problem);
        }
        return false;
    }
    const int file_fd = open_socket_file(dir_fd, name, problem);
    ::close(dir_fd);
    if (!problem.empty()) {
        refuse(path_, problem);
    }
    sockaddr_un address;
    if (file_fd >= 0 && address_of(file_fd, path_, address)) {
        connect_to(address);
    }
    if (file_fd >= 0) {
        ::close(file_fd);
    }
    return fd_ >= 0;
}

void VrConnection::connect_to(const sockaddr_un& address) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        return;
    }
    set_timeouts(fd_, timeout_ms_);
    int result;
    do {
        result = connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    uid_t server = 0;
    if (result != 0) {
        close();
    } else if (!served_by_own_user(fd_, server, server_pid_)) {
        refuse(path_, "is served by another user (uid " + std::to_string(server) + ")");
        close();
    }
    last_used_ms_ = now_ms();
}

bool VrConnection::closed_while_idle() {
    if (fd_ < 0 || now_ms() - last_used_ms_ < idle_check_ms) {
        return false;
    }
    // Between answers the daemon sends nothing: a readable connection has
    // come to its end.
    pollfd polled{fd_, POLLIN, 0};
    if (poll(&polled, 1, 0) == 0) {
        return false;
    }
    close();
    return true;
}

VrConnection::Exchange VrConnection::exchange(const uint8_t* request, std::size_t request_size,
                                              uint8_t* answer, std::size_t answer_size,
                                              bool keep_when_late) {
    const Exchange sent = send_request(request, request_size);
    return sent == Exchange::answered ? receive_answer(answer, answer_size, keep_when_late) : sent;
}

VrConnection::Exchange VrConnection::send_request(const uint8_t* request,
                                                  std::size_t request_size) {
    std::size_t done = 0;
    while (done < request_size) {
        const ssize_t n = send(fd_, request + done, request_size - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            const bool timed_out = n < 0 && timed_out_error();
            close();
            return timed_out ? Exchange::timed_out : Exchange::closed;
        }
        done += static_cast<std::size_t>(n);
    }
    return Exchange::answered;
}

VrConnection::Exchange VrConnection::receive_answer(uint8_t* answer, std::size_t answer_size,
                                                    bool keep_when_late) {
    const int64_t deadline = now_ms() + timeout_ms_;
    std::size_t done = 0;
    bool shortened = false;
    while (done < answer_size) {
        const ssize_t n = recv(fd_, answer + done, answer_size - done, MSG_WAITALL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n == 0 || errno != EINTR) {
            const bool timed_out = n < 0 && timed_out_error();
            return timed_out ? late(answer_size - done, keep_when_late) : closed();
        }
        // The time-out bounds the whole answer, not each piece of it.
        const int64_t left = deadline - now_ms();
        if (done < answer_size && left <= 0) {
            return late(answer_size - done, keep_when_late);
        }
        if (done < answer_size) {
            set_timeouts(fd_, left);
            shortened = true;
        }
    }
    if (shortened) {
        set_timeouts(fd_, timeout_ms_);
    }
    last_used_ms_ = now_ms();
    return Exchange::answered;
}

VrConnection::Exchange VrConnection::closed() {
    close();
    return Exchange::closed;
}

VrConnection::Exchange VrConnection::late(std::size_t missing, bool keep) {
    if (!keep) {
        close();
    } else {
        owed_ = missing;
        set_timeouts(fd_, timeout_ms_);
    }
    return Exchange::timed_out;
}

bool VrConnection::drop_late_answer() {
    uint8_t scrap[vr_channel::answer_size];
    while (owed_ > 0) {
        const ssize_t n = recv(fd_, scrap, std::min(owed_, sizeof scrap), MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return false;
        }
        if (n <= 0) {
            close();
            return true;
        }
        owed_ -= static_cast<std::size_t>(n);
    }
    last_used_ms_ = now_ms();
    return true;
}

bool VrConnection::wait_for_end() {
    uint8_t byte;
    ssize_t n;
    do {
        n = recv(fd_, &byte, 1, 0);
    } while (n < 0 && errno == EINTR);
    close();
    return n == 0;
}

uint16_t SocketResident::call(uint8_t function, uint16_t cx, TextBuffer& buffer) {
    const uint16_t no_resident = static_cast<uint16_t>(function << 8 | 0xFF);
    connect_once();
    if (state_ == State::lost) {
        return lost_answer(function);
    }
    if (state_ != State::connected) {
        return no_resident;
    }
    // Every wrapper makes the installation check before its function. Its
    // answer cannot change while the connection stands, so it crosses the
    // socket once per connection, and each call is one round trip.
    if (function == enh_fn_check && checked_) {
        return enh_signature;
    }
    uint16_t ax = 0;
    VrConnection::Exchange result = reopen_if_ended();
    if (result == VrConnection::Exchange::answered) {
        result = send_call(function, cx, buffer, ax);
    }
    if (result != VrConnection::Exchange::answered) {
        return lose(function, result);
    }
    answered_ = true;
    if (function == enh_fn_check) {
        checked_ = ax == enh_signature;
    }
    if (function == enh_fn_table_size) {
        table_size_ = ax;
    }
    return ax;
}

VrConnection::Exchange SocketResident::reopen_if_ended() {
    if (!connection_.closed_while_idle()) {
        return VrConnection::Exchange::answered;
    }
    // The daemon ended the connection while vorn was busy elsewhere (its
    // output held up, say): the table is the daemon's, not the
    // connection's, so a new connection goes on where this one stopped,
    // once it has passed the installation check itself.
    checked_ = false;
    if (!connection_.open()) {
        return VrConnection::Exchange::closed;
    }
    TextBuffer scratch{};
    uint16_t signature = 0;
    const VrConnection::Exchange result = send_call(enh_fn_check, 0, scratch, signature);
    if (result == VrConnection::Exchange::answered && signature != enh_signature) {
        connection_.close();
        return VrConnection::Exchange::closed;
    }
    checked_ = result == VrConnection::Exchange::answered;
    return result;
}

uint16_t SocketResident::lose(uint8_t function, VrConnection::Exchange result) {
    const bool timed_out = result == VrConnection::Exchange::timed_out;
    if (answered_ || timed_out) {
        std::fprintf(stderr, "%s: the connection to vr was lost", program_invocation_short_name);
        if (timed_out) {
            std::fprintf(stderr, ": no answer within %d ms", connection_.timeout_ms());
        }
        std::fputc('\n', stderr);
    }
    if (!answered_) {
        // Never answered (a daemon that serves another user closes at
        // once): as if there were none.
        state_ = State::absent;
        return static_cast<uint16_t>(function << 8 | 0xFF);
    }
    // Gone in the middle of a run: taking its absence at face value would
    // make the listing read every record number as a record.
    state_ = State::lost;
    return lost_answer(function);
}

VrConnection::Exchange SocketResident::send_call(uint8_t function, uint16_t cx, TextBuffer& buffer,
                                                 uint16_t& ax) {
    uint8_t request[vr_channel::request_size];
    uint8_t answer[vr_channel::answer_size];
    vr_channel::encode_request(function, cx, buffer, request);
    const VrConnection::Exchange result =
        connection_.exchange(request, sizeof request, answer, sizeof answer);
    if (result == VrConnection::Exchange::answered) {
        ax = vr_channel::decode_answer(answer, buffer);
    }
    return result;
}

uint16_t SocketResident::lost_answer(uint8_t function) const {
    switch (function) {
    case enh_fn_check:
        return enh_signature;
    case enh_fn_table_size:
        return table_size_;
    case enh_fn_fetch:
        return enh_no_record;
    default:
        return 1; // refused, not held
    }
}

void SocketResident::connect_once() {
    if (state_ != State::untried) {
        return;
    }
    state_ = connection_.open() ? State::connected : State::absent;
}

namespace {

// A lookup answer worth trusting: one of the three answers, and for a
// text, a well-formed one (its terminator within the buffer, every FFh
// with its scan code).
[[nodiscard]] bool sound_lookup(uint16_t ax, const TextBuffer& text) {
    if (ax == vr_channel::lookup_not_held || ax == vr_channel::lookup_off) {
        return true;
    }
    if (ax != vr_channel::lookup_found) {
        return false;
    }
    for (std::size_t at = 0; at < sizeof text.bytes; at += text.bytes[at] == 0xFF ? 2 : 1) {
        if (text.bytes[at] == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

int SocketResident::late_answer_fd() const {
    return connection_.answer_owed() > 0 ? connection_.fd() : -1;
}

bool SocketResident::take_late_answer() {
    return connection_.answer_owed() == 0 || connection_.drop_late_answer();
}

uint16_t SocketResident::lookup(uint16_t key, TextBuffer& text) {
    if (connection_.answer_owed() > 0 && !connection_.drop_late_answer()) {
        return vr_lookup_absent; // still busy with the last question
    }
    // A second try only for a connection the daemon closed: a restarted
    // vr, or one that ended an idle connection. A time-out is not retried.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A connection the daemon ended while idle is closed here and
        // made again below.
        [[maybe_unused]] const bool ended = connection_.closed_while_idle();
        if (!connection_.open()) {
            return vr_lookup_absent;
        }
        TextBuffer answer_text{};
        uint8_t request[vr_channel::request_size];
        uint8_t answer[vr_channel::answer_size];
        vr_channel::encode_request(vr_channel::fn_lookup, key, answer_text, request);
        const VrConnection::Exchange result =
            connection_.exchange(request, sizeof request, answer, sizeof answer, true);
        if (result == VrConnection::Exchange::answered) {
            const uint16_t ax = vr_channel::decode_answer(answer, answer_text);
            if (!sound_lookup(ax, answer_text)) {
                connection_.close();
                return vr_lookup_absent;
            }
            std::memcpy(text.bytes, answer_text.bytes, sizeof text.bytes);
            return ax;
        }
        if (result == VrConnection::Exchange::timed_out) {
            return vr_lookup_absent;
        }
    }
    return vr_lookup_absent;
}

uint16_t vr_lookup(uint16_t key, uint8_t (&text)[256]) {
    static SocketResident resident(vr_channel::socket_path());
    TextBuffer buffer{};
    const uint16_t ax = resident.lookup(key, buffer);
    std::memcpy(text, buffer.bytes, sizeof buffer.bytes);
    return ax;
}
