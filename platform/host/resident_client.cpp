#include "platform/host/resident_client.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/host/vr_channel.h"

SocketResident::~SocketResident() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

uint16_t SocketResident::call(uint8_t function, uint16_t cx, TextBuffer& buffer) {
    const uint16_t no_resident = static_cast<uint16_t>(function << 8 | 0xFF);
    connect_once();
    if (state_ != State::connected) {
        return no_resident;
    }
    uint8_t request[vr_channel::request_size];
    uint8_t answer[vr_channel::answer_size];
    vr_channel::encode_request(function, cx, buffer, request);
    if (!exchange(request, answer)) {
        // The daemon went away: from now on it is as if it never was.
        give_up();
        return no_resident;
    }
    return vr_channel::decode_answer(answer, buffer);
}

void SocketResident::connect_once() {
    if (state_ != State::untried) {
        return;
    }
    state_ = State::absent;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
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
