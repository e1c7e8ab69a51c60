#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <sys/un.h>

#include "platform/resident_port.h"

// One connection to the vr daemon. It is made only to a socket of the
// user's own in a directory of the user's own closed to everyone else,
// served by a process of the user (or root); a check that fails is said
// on standard error and the connection is not made, nothing sent. Every
// wait on it is bounded by the client time-out ($VR_TIMEOUT_MS, default
// 5 s).
class VrConnection {
public:
    enum class Exchange { answered, closed, timed_out };

    explicit VrConnection(std::string socket_path);
    VrConnection(const VrConnection&) = delete;
    VrConnection& operator=(const VrConnection&) = delete;
    ~VrConnection();

    // Connects when not connected; false when no vr can be reached (or
    // trusted).
    [[nodiscard]] bool open();
    [[nodiscard]] bool is_open() const { return fd_ >= 0; }
    // Sends `request` whole and reads exactly `answer_size` bytes; on
    // anything but an answer the connection is closed. With `keep_when_late`
    // a request sent whole whose answer does not come in time leaves the
    // connection open with the answer owed (see answer_owed).
    [[nodiscard]] Exchange exchange(const uint8_t* request, std::size_t request_size,
                                    uint8_t* answer, std::size_t answer_size,
                                    bool keep_when_late = false);
    // Bytes of a late answer still to come; while any are, no request is
    // sent. The descriptor to wait on for them is fd().
    [[nodiscard]] std::size_t answer_owed() const { return owed_; }
    [[nodiscard]] int fd() const { return fd_; }
    // Reads, without waiting, what has come of the owed answer and drops
    // it; true once all of it has come. A connection that ends meanwhile
    // is closed (and owes nothing).
    [[nodiscard]] bool drop_late_answer();
    // The two halves of exchange(), for a watch (function 8Ah), whose
    // answer comes when the table changes: the caller waits for fd() to be
    // readable before it receives. On anything but success the connection
    // is closed (send_request answers `answered` when all is sent).
    [[nodiscard]] Exchange send_request(const uint8_t* request, std::size_t request_size);
    [[nodiscard]] Exchange receive_answer(uint8_t* answer, std::size_t answer_size,
                                          bool keep_when_late = false);
    // True when the daemon has closed this connection while it lay idle
    // (the daemon ends idle connections); the connection is then closed.
    [[nodiscard]] bool closed_while_idle();
    // Waits, within the time-out, for the daemon to close the connection;
    // false when it does not.
    [[nodiscard]] bool wait_for_end();
    [[nodiscard]] int timeout_ms() const { return timeout_ms_; }
    // The process serving the socket, as the last connection found it; 0
    // when it is not known.
    [[nodiscard]] pid_t server_pid() const { return server_pid_; }
    // A time-out of the caller's own for the connects and calls from now on.
    void set_timeout_ms(int ms) { timeout_ms_ = ms; }
    void close();

private:
    void connect_to(const sockaddr_un& address);
    [[nodiscard]] Exchange closed();
    // A time-out with `missing` bytes of the answer still to come.
    [[nodiscard]] Exchange late(std::size_t missing, bool keep);

    std::string path_;
    int fd_ = -1;
    int timeout_ms_;
    int64_t last_used_ms_ = 0;
    pid_t server_pid_ = 0;
    std::size_t owed_ = 0;
};

// The resident enhancer as vorn reaches it on Linux: the vr daemon behind
// a Unix socket. The connection is made at the first call and kept; with
// no daemon to reach, every call is answered as a BIOS without the
// resident answers it, (function << 8) | FFh, the buffer untouched.
// The installation check (87h) crosses the socket once per connection, so
// every wrapper's call is one round trip. A connection the daemon ended
// while it lay idle is made again. A daemon that goes away (or does not
// answer in time) after it has answered is told on standard error, and the rest of the run sees a
// resident with no more records that takes nothing more: the listing ends
// there and a load is refused.
class SocketResident final : public ResidentPort {
public:
    explicit SocketResident(std::string socket_path) : connection_(std::move(socket_path)) {}

    [[nodiscard]] uint16_t call(uint8_t function, uint16_t cx, TextBuffer& buffer) override;
    // Function 88h, for a macro player: vr_channel::lookup_found with the
    // text in `text`, lookup_not_held, lookup_off, or vr_lookup_absent
    // when no vr answers. Unlike call(), a connection that was lost is
    // made again at the next lookup, so a restarted vr is found.
    // A lookup that times out leaves its question with vr: until vr
    // answers it, every lookup is answered vr_lookup_absent at once,
    // without asking, so that a stopped vr holds up one key, not each.
    [[nodiscard]] uint16_t lookup(uint16_t key, TextBuffer& text);
    // The lookups' time-out, in place of $VR_TIMEOUT_MS.
    void set_lookup_timeout_ms(int ms) { connection_.set_timeout_ms(ms); }
    // The descriptor on which the answer to a timed-out lookup will come
    // (wait for it to be readable, then call take_late_answer); -1 when
    // no answer is owed.
    [[nodiscard]] int late_answer_fd() const;
    // Takes what has come of the late answer; true once vr has answered
    // it whole, or has gone, so that the next lookup asks again.
    [[nodiscard]] bool take_late_answer();

private:
    enum class State { untried, connected, absent, lost };

    void connect_once();
    [[nodiscard]] VrConnection::Exchange reopen_if_ended();
    [[nodiscard]] VrConnection::Exchange send_call(uint8_t function, uint16_t cx,
                                                   TextBuffer& buffer, uint16_t& ax);
    [[nodiscard]] uint16_t lose(uint8_t function, VrConnection::Exchange result);
    [[nodiscard]] uint16_t lost_answer(uint8_t function) const;

    VrConnection connection_;
    State state_ = State::untried;
    bool answered_ = false;   // the daemon has answered at least once
    bool checked_ = false;    // this connection has answered 87h rightly
    uint16_t table_size_ = 0; // its last answer to function 86h
};

// vr_lookup's answer when no vr answers.
inline constexpr uint16_t vr_lookup_absent = 0xFFFF;

// Function 88h on the vr at vr_channel::socket_path(), over one connection
// kept for the whole process: one round trip per key. Answers
// vr_channel::lookup_found (0) with the macro text and its terminator in
// `text`, lookup_not_held (1), lookup_off (2), or vr_lookup_absent.
[[nodiscard]] uint16_t vr_lookup(uint16_t key, uint8_t (&text)[256]);
