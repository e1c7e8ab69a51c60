#include "resident/host/server.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include <syslog.h>

#include "channel/vr_channel.h"
#include "platform/host/monotonic_clock.h"
#include "platform/host/stop_signals.h"
#include "resident/host/frames.h"
#include "resident/host/messages.h"

namespace vr_server {

namespace {

volatile sig_atomic_t stop_requested = 0;
// Why the loop ends, for the last message.
volatile sig_atomic_t stop_signal = 0;
bool ended_by_request = false;

void request_stop(int signal_number) {
    stop_requested = 1;
    stop_signal = signal_number;
}

// How often the daemon checks that its socket is still in place.
constexpr int64_t socket_check_ms = 2000;
// How long the listening socket is left alone after an accept failed for
// want of descriptors with no connection to give up for it.
constexpr int64_t accept_pause_ms = 20;
// New connections taken per turn of the loop, so that a flood of them
// does not hold up the clients already served.
constexpr int accepts_per_turn = 64;

[[nodiscard]] int64_t idle_limit_ms() {
    const char* text = std::getenv("VR_IDLE_TIMEOUT_MS");
    char* end = nullptr;
    const long value = text == nullptr ? 0 : std::strtol(text, &end, 10);
    const bool number = text != nullptr && text[0] >= '0' && text[0] <= '9' && *end == '\0';
    return number && value >= 1 && value <= 86'400'000L ? value : 60'000;
}

// A connection that made a call within this long is never closed to make
// room: it is a client in the middle of its run (vorn's load, say), between
// two of its calls.
constexpr int64_t recent_call_ms = 1000;
// A new connection is given this long for its first request to arrive
// before it counts as idle: its client may be held up between connecting
// and sending.
constexpr int64_t first_request_grace_ms = 50;
// A frame begun this long ago and still not whole has stalled: its
// connection holds no place any more, whatever it sends meanwhile. The
// clock runs from the frame's first byte, so a byte now and then does not
// keep a place.
constexpr int64_t stalled_frame_ms = 1000;

struct Client {
    int fd;
    uint8_t request[vr_channel::request_size];
    std::size_t received;
    int64_t frame_started_ms; // the first byte of the frame being received
    uint8_t answer[vr_channel::answer_size];
    std::size_t sent;
    bool answering;
    int64_t last_active_ms;
    int64_t last_call_ms; // the accept, until the first call
    bool called;
    // Waiting on a watch (function 8Ah): the answer is sent at the next
    // change; meanwhile the connection is neither idle nor given up while
    // another can be.
    bool watching;
    bool lost;           // to be closed at the end of the turn
    int64_t accepted_ms; // when the connection was taken
};

[[nodiscard]] bool peer_is_own_user(int fd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == geteuid();
}

// In the middle of a request: part of a frame read, an answer on its way,
// or a request sent and not yet read.
[[nodiscard]] bool in_request(const Client& client) {
    int unread = 0;
    return client.received > 0 || client.answering ||
           (ioctl(client.fd, FIONREAD, &unread) == 0 && unread > 0);
}

// Part of a frame came, its first byte at least stalled_frame_ms ago.
[[nodiscard]] bool frame_stalled(const Client& client, int64_t now) {
    return client.received > 0 && now - client.frame_started_ms >= stalled_frame_ms;
}

// May `client` be closed to make room for a new connection at `now`? The
// one rule of who gives way.
[[nodiscard]] bool may_give_way(const Client& client, int64_t now) {
    if (frame_stalled(client, now)) {
        return true;
    }
    const int64_t protected_ms = client.called ? recent_call_ms : first_request_grace_ms;
    return now - client.last_call_ms >= protected_ms && !in_request(client);
}

// Of two connections other than watchers that may give way at `now`, the
// one to go first: a stalled frame first, else the one idle longer.
[[nodiscard]] bool goes_before(const Client& a, const Client& b, int64_t now) {
    if (frame_stalled(a, now) != frame_stalled(b, now)) {
        return frame_stalled(a, now);
    }
    return a.last_active_ms < b.last_active_ms;
}

// Closes, to make room, one of those that may give way: a stalled frame
// first, else the connection idle longest. A watcher goes only when every connection is one, and
// then the newest: a flood of other connections (each protected a moment by its recent call) waits
// in the listening queue rather than take the place of a player that has watched all along. False
// when none may.
[[nodiscard]] bool make_room(std::vector<Client>& clients, int64_t now) {
    auto chosen = clients.end();
    auto newest_watcher = clients.end();
    bool only_watchers = true;
    for (auto client = clients.begin(); client != clients.end(); ++client) {
        only_watchers = only_watchers && client->watching;
        if (client->watching) {
            if (newest_watcher == clients.end() ||
                client->accepted_ms >= newest_watcher->accepted_ms) {
                newest_watcher = client;
            }
        } else if ((chosen == clients.end() || goes_before(*client, *chosen, now)) &&
                   may_give_way(*client, now)) {
            chosen = client;
        }
    }
    if (only_watchers && newest_watcher != clients.end() && may_give_way(*newest_watcher, now)) {
        chosen = newest_watcher;
    }
    if (chosen == clients.end()) {
        return false;
    }
    close(chosen->fd);
    clients.erase(chosen);
    return true;
}

// Does a new connection wait on the listening socket?
[[nodiscard]] bool connection_waiting(int listen_fd) {
    pollfd polled{listen_fd, POLLIN, 0};
    return poll(&polled, 1, 0) == 1 && (polled.revents & POLLIN) != 0;
}

[[nodiscard]] bool out_of_descriptors() {
    return errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM;
}

// Said at most once a minute, however often it happens.
void report_short_of_descriptors(int64_t now) {
    static int64_t said_at = -60'000;
    if (now - said_at >= 60'000) {
        said_at = now;
        vr_messages::say(LOG_WARNING, "out of file descriptors: idle connections are closed "
                                      "to make room for new ones");
    }
}

// Takes waiting connections; returns the time until which the listening
// socket is to be left alone (0: not at all). When every connection is
// busy, or was just made, new ones wait in the listening socket's queue
// for one to give way, as they do when the daemon is out of descriptors.
[[nodiscard]] int64_t accept_clients(int listen_fd, std::vector<Client>& clients, int64_t now) {
    for (int turn = 0; turn < accepts_per_turn; ++turn) {
        if (clients.size() >= max_clients) {
            if (!connection_waiting(listen_fd)) {
                return 0;
            }
            if (!make_room(clients, now)) {
                return now + accept_pause_ms;
            }
        }
        const int fd = accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (!out_of_descriptors()) {
                return 0;
            }
            // Giving up a connection frees a descriptor; with none to give
            // up, waiting a little keeps the loop from spinning.
            report_short_of_descriptors(now);
            if (!make_room(clients, now)) {
                return now + accept_pause_ms;
            }
            continue;
        }
        if (!peer_is_own_user(fd)) {
            close(fd);
            continue;
        }
        Client client{};
        client.fd = fd;
        client.last_active_ms = now;
        client.last_call_ms = now;
        client.accepted_ms = now;
        clients.push_back(client);
    }
    return 0;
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

// Reads what the client has sent at `now`; false when the connection is to
// be closed (end of stream, a short frame included, or an error). A whole
// frame waits in client.request (received == request_size) to be answered.
[[nodiscard]] bool receive_request(Client& client, int64_t now) {
    const ssize_t n = recv(client.fd, client.request + client.received,
                           sizeof client.request - client.received, MSG_DONTWAIT);
    if (n == 0) {
        return false;
    }
    if (n < 0) {
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }
    if (client.received == 0) {
        client.frame_started_ms = now;
    }
    client.received += static_cast<std::size_t>(n);
    return true;
}

[[nodiscard]] bool has_frame(const Client& client) {
    return !client.lost && client.received == sizeof client.request;
}

[[nodiscard]] bool is_watch(const Client& client) {
    return client.request[0] == vr_channel::fn_watch;
}

// Answers the watchers once the table has changed since they last saw it.
// A watcher whose connection fails is marked lost, to be closed with the
// others at the end of the turn.
void answer_watchers(std::vector<Client>& clients, ResidentTable& table,
                     vr_frames::Changes& changes, int64_t now) {
    if (changes.count == changes.watched_count) {
        return;
    }
    changes.watched_count = changes.count;
    for (Client& client : clients) {
        if (client.watching && !client.lost) {
            vr_frames::answer_watch(table, changes, client.answer);
            client.watching = false;
            client.answering = true;
            client.sent = 0;
            client.last_active_ms = now;
            client.lost = !send_answer(client);
        }
    }
}

// Answers the whole frame `client` has sent; false when the connection is
// to be closed: a frame for a function the daemon does not answer.
//
// Watchers first: a frame that changes the table has the watchers' answers
// written to their sockets before its own answer is sent. Once the client
// that made the change (vorn, vr --off) has its answer, every watcher's
// answer is already readable on its end, so a watcher that looks (without
// waiting) before it trusts what it keeps never misses a change that a
// program which has already returned made.
[[nodiscard]] bool answer_request(Client& client, std::vector<Client>& clients,
                                  ResidentTable& table, vr_frames::Changes& changes, int64_t now) {
    client.received = 0;
    client.called = true;
    client.last_call_ms = client.last_active_ms;
    switch (vr_frames::answer_frame(table, changes, client.request, client.answer)) {
    case vr_frames::Outcome::refused:
        return false;
    case vr_frames::Outcome::watching:
        client.watching = true;
        return true;
    case vr_frames::Outcome::answered_and_end:
        stop_requested = 1;
        ended_by_request = true;
        break;
    case vr_frames::Outcome::answered:
        break;
    }
    answer_watchers(clients, table, changes, now);
    client.sent = 0;
    client.answering = true;
    return send_answer(client);
}

// Sends what is owed to a ready client and reads what it has sent; false
// when the connection is to be closed.
[[nodiscard]] bool serve_client(Client& client, short events, int64_t now) {
    if (client.answering) {
        return (events & (POLLERR | POLLHUP)) == 0 && send_answer(client);
    }
    if (client.watching) {
        // A watcher sends nothing more until it is answered.
        return false;
    }
    if ((events & POLLIN) != 0) {
        return receive_request(client, now);
    }
    return (events & (POLLERR | POLLHUP | POLLNVAL)) == 0;
}

// Serves every client whose connection is ready and closes the ones that
// are done with, or idle beyond `idle_ms`.
//
// The frames of a turn are read first, and the watches among them taken
// before any other frame is answered. A watcher sends its next watch before
// it asks for the triggers on its other connection, so the watch is in
// vr's socket queue before that question is: when the question is read in
// a turn, so is the watch, and no change answered in the same turn between
// the two can slip past the watcher.
void serve_clients(std::vector<Client>& clients, const std::vector<pollfd>& polled,
                   ResidentTable& table, vr_frames::Changes& changes, int64_t now,
                   int64_t idle_ms) {
    for (std::size_t i = 0; i < clients.size(); ++i) {
        Client& client = clients[i];
        if (polled[i].revents != 0) {
            client.last_active_ms = now;
            client.lost = !serve_client(client, polled[i].revents, now);
        } else if (!client.watching && now - client.last_active_ms >= idle_ms) {
            client.lost = true;
        }
    }
    for (const bool watches : {true, false}) {
        for (Client& client : clients) {
            if (has_frame(client) && is_watch(client) == watches) {
                client.lost = !answer_request(client, clients, table, changes, now);
            }
        }
    }
    std::size_t kept = 0;
    for (const Client& client : clients) {
        if (client.lost) {
            close(client.fd);
        } else {
            clients[kept++] = client;
        }
    }
    clients.resize(kept);
}

// The wait of one turn: until the next socket check, the next idle
// connection's end, or the end of an accept pause, whichever comes first.
[[nodiscard]] timespec wait_of(const std::vector<Client>& clients, int64_t now, int64_t next_check,
                               int64_t paused_until, int64_t idle_ms) {
    int64_t until = next_check;
    for (const Client& client : clients) {
        if (!client.watching) {
            until = std::min(until, client.last_active_ms + idle_ms);
        }
    }
    if (paused_until > now) {
        until = std::min(until, paused_until);
    }
    const int64_t ms = std::max<int64_t>(until - now, 1);
    return timespec{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000 * 1'000'000)};
}

} // namespace

void prepare_signals() {
    route_stop_signals(request_stop);
}

void serve(int listen_fd, const vr_install::Place& place, const vr_install::FileId& bound,
           ResidentTable& table, uint16_t record_key) {
    sigset_t during_wait;
    sigprocmask(SIG_SETMASK, nullptr, &during_wait);
    sigdelset(&during_wait, SIGTERM);
    sigdelset(&during_wait, SIGINT);
    sigdelset(&during_wait, SIGHUP);

    const int64_t idle_ms = idle_limit_ms();
    bool gone = false;
    int64_t next_check = now_ms() + socket_check_ms;
    int64_t paused_until = 0;
    std::vector<Client> clients;
    std::vector<pollfd> polled;
    vr_frames::Changes changes;
    changes.record_key = record_key;
    while (stop_requested == 0) {
        int64_t now = now_ms();
        polled.clear();
        for (const Client& client : clients) {
            polled.push_back(
                {client.fd, static_cast<short>(client.answering ? POLLOUT : POLLIN), 0});
        }
        polled.push_back({paused_until > now ? -1 : listen_fd, POLLIN, 0});
        // The signals are let through only while waiting here, so a stop
        // cannot slip in between the check above and the wait.
        const timespec wait = wait_of(clients, now, next_check, paused_until, idle_ms);
        const int ready = ppoll(polled.data(), polled.size(), &wait, &during_wait);
        now = now_ms();
        if (now >= next_check) {
            next_check = now + socket_check_ms;
            const vr_install::Presence presence = vr_install::presence(place, bound);
            if (presence == vr_install::Presence::socket_gone) {
                vr_messages::say(LOG_WARNING, "socket " + place.path +
                                                  " was removed or replaced; nobody can reach "
                                                  "this vr any more, so it ends");
                gone = true;
                break;
            }
            if (presence == vr_install::Presence::directory_moved) {
                // The socket, wherever its directory went, is still this
                // daemon's to remove.
                vr_install::remove_socket(place, bound);
                vr_messages::say(LOG_WARNING, "directory " + place.directory +
                                                  " was renamed or removed; nobody can reach "
                                                  "this vr any more, so it ends");
                gone = true;
                break;
            }
        }
        if (ready < 0) {
            continue;
        }
        serve_clients(clients, polled, table, changes, now, idle_ms);
        if ((polled.back().revents & POLLIN) != 0) {
            paused_until = accept_clients(listen_fd, clients, now);
        }
    }
    if (!gone) {
        vr_install::remove_socket(place, bound);
        vr_messages::say(LOG_INFO, ended_by_request
                                       ? "ended at the request of vr -u"
                                       : "ended on signal " + std::to_string(stop_signal));
    }
    vr_install::release_lock(place);
    for (const Client& client : clients) {
        close(client.fd);
    }
}

} // namespace vr_server
