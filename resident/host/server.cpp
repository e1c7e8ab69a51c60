#include "resident/host/server.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "platform/host/vr_channel.h"
#include "resident/host/frames.h"

namespace vr_server {

namespace {

volatile sig_atomic_t stop_requested = 0;

void request_stop(int) {
    stop_requested = 1;
}

// Beyond this many clients new connections wait in the listen queue.
constexpr std::size_t max_clients = 512;

struct Client {
    int fd;
    uint8_t request[vr_channel::request_size];
    std::size_t received;
    uint8_t answer[vr_channel::answer_size];
    std::size_t sent;
    bool answering;
};

[[nodiscard]] bool peer_is_own_user(int fd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == geteuid();
}

void accept_clients(int listen_fd, std::vector<Client>& clients) {
    while (clients.size() < max_clients) {
        const int fd = accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        if (!peer_is_own_user(fd)) {
            close(fd);
            continue;
        }
        Client client{};
        client.fd = fd;
        clients.push_back(client);
    }
}

// Sends what is left of the answer; false when the connection is lost.
[[nodiscard]] bool send_answer(Client& client) {
    while (client.sent < sizeof client.answer) {
        const ssize_t n = send(client.fd, client.answer + client.sent,
                               sizeof client.answer - client.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        }
        client.sent += static_cast<std::size_t>(n);
    }
    client.answering = false;
    return true;
}

// Reads what the client has sent and answers a complete frame; false when
// the connection is to be closed: end of stream (a short frame included),
// an error, or a frame for a function the table does not answer.
[[nodiscard]] bool take_request(Client& client, ResidentTable& table) {
    const ssize_t n = recv(client.fd, client.request + client.received,
                           sizeof client.request - client.received, MSG_DONTWAIT);
    if (n == 0) {
        return false;
    }
    if (n < 0) {
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }
    client.received += static_cast<std::size_t>(n);
    if (client.received < sizeof client.request) {
        return true;
    }
    client.received = 0;
    if (!vr_frames::answer_frame(table, client.request, client.answer)) {
        return false;
    }
    client.sent = 0;
    client.answering = true;
    return send_answer(client);
}

[[nodiscard]] bool serve_client(Client& client, short events, ResidentTable& table) {
    if (client.answering) {
        return (events & (POLLERR | POLLHUP)) == 0 && send_answer(client);
    }
    if ((events & POLLIN) != 0) {
        return take_request(client, table);
    }
    return (events & (POLLERR | POLLHUP | POLLNVAL)) == 0;
}

// How often an idle daemon checks that its socket is still in place.
constexpr timespec socket_check_interval{2, 0};

} // namespace

void prepare_signals() {
    struct sigaction action {};
    action.sa_handler = request_stop;
    sigemptyset(&action.sa_mask);
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(signal_number, &action, nullptr);
        sigaddset(&blocked, signal_number);
    }
    std::signal(SIGPIPE, SIG_IGN);
    sigprocmask(SIG_BLOCK, &blocked, nullptr);
}

bool serve(int listen_fd, const std::string& socket_path, const vr_install::FileId& bound,
           ResidentTable& table) {
    sigset_t during_wait;
    sigprocmask(SIG_SETMASK, nullptr, &during_wait);
    sigdelset(&during_wait, SIGTERM);
    sigdelset(&during_wait, SIGINT);
    sigdelset(&during_wait, SIGHUP);

    bool gone = false;
    std::vector<Client> clients;
    std::vector<pollfd> polled;
    while (stop_requested == 0) {
        polled.clear();
        for (const Client& client : clients) {
            polled.push_back(
                {client.fd, static_cast<short>(client.answering ? POLLOUT : POLLIN), 0});
        }
        const bool room = clients.size() < max_clients;
        polled.push_back({room ? listen_fd : -1, POLLIN, 0});
        // The signals are let through only while waiting here, so a stop
        // cannot slip in between the check above and the wait.
        const int ready = ppoll(polled.data(), polled.size(), &socket_check_interval, &during_wait);
        if (ready == 0 && !vr_install::still_in_place(socket_path, bound)) {
            stop_requested = 1;
            gone = true;
        }
        if (ready <= 0) {
            continue;
        }
        std::size_t kept = 0;
        for (std::size_t i = 0; i < clients.size(); ++i) {
            if (serve_client(clients[i], polled[i].revents, table)) {
                clients[kept++] = clients[i];
            } else {
                close(clients[i].fd);
            }
        }
        clients.resize(kept);
        if ((polled.back().revents & POLLIN) != 0) {
            accept_clients(listen_fd, clients);
        }
    }
    for (const Client& client : clients) {
        close(client.fd);
    }
    return !gone;
}

} // namespace vr_server
