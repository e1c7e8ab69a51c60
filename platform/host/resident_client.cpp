/*
 * Passes each resident call to the daemon over a Unix stream socket. call() connects at most once,
 * encodes a fixed-size request, sends it whole, reads a fixed-size answer and decodes it into AX
 * and the buffer. The state goes from untried to connected or absent. If an exchange fails after
 * the daemon has answered, the state becomes lost and lost_answer() gives fixed replies from then
 * on.
 */
#include "platform/host/resident_client.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "loader/enhancer.h"
#include "platform/host/vr_channel.h"

SocketResident::~SocketResident() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

uint16_t SocketResident::call(uint8_t function, uint16_t cx, TextBuffer& buffer) {
    // For example, function 86h gives 86FFh.
    const uint16_t no_resident = static_cast<uint16_t>(function << 8 | 0xFF);
    connect_once();
    if (state_ == State::lost) {
        return lost_answer(function);
    }
    if (state_ != State::connected) {
        return no_resident;
    }
    uint8_t request[vr_channel::request_size];
    uint8_t answer[vr_channel::answer_size];
    vr_channel::encode_request(function, cx, buffer, request);
    if (!exchange(request, answer)) {
        give_up();
        if (!answered_) {
            // Never answered (a daemon that serves another user closes at
            // once): as if there were none.
            return no_resident;
        }
        // Gone in the middle of a run: taking its absence at face value
        // would make the listing read every record number as a record.
        std::fputs("vorn: the connection to vr was lost\n", stderr);
        state_ = State::lost;
        return lost_answer(function);
    }
    answered_ = true;
    const uint16_t ax = vr_channel::decode_answer(answer, buffer);
    if (function == enh_fn_table_size) {
        // Kept so that, once the daemon is lost, function 86h still reports the last size it gave.
        table_size_ = ax;
    }
    return ax;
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
    // Set before any step can fail, so that a failure anywhere leaves the state absent and the
    // connection is never tried again.
    state_ = State::absent;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path and its closing NUL must fit in sun_path; a longer path counts as no daemon.
    if (path_.size() >= sizeof address.sun_path) {
        return;
    }
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        return;
    }
    int result;
    do {
        result = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        give_up();
        return;
    }
    state_ = State::connected;
}

bool SocketResident::exchange(const uint8_t* request, uint8_t* answer) {
    std::size_t done = 0;
    while (done < vr_channel::request_size) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error here instead of a SIGPIPE.
        const ssize_t n = send(fd_, request + done, vr_channel::request_size - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    done = 0;
    while (done < vr_channel::answer_size) {
        const ssize_t n = recv(fd_, answer + done, vr_channel::answer_size - done, MSG_WAITALL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A return of 0 means the daemon closed before the whole answer came.
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void SocketResident::give_up() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    state_ = State::absent;
}
