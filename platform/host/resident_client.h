#pragma once
#include <string>

#include "platform/resident_port.h"

// The resident enhancer as vorn reaches it on Linux: the vr daemon behind
// a Unix socket. The connection is made at the first call and kept; with
// no daemon to reach, every call is answered as a BIOS without the
// resident answers it, (function << 8) | FFh, the buffer untouched.
// A daemon that goes away after it has answered is told on standard error,
// and the rest of the run sees a resident with no more records that takes
// nothing more: the listing ends there and a load is refused.
class SocketResident final : public ResidentPort {
public:
    explicit SocketResident(std::string socket_path) : path_(std::move(socket_path)) {}
    SocketResident(const SocketResident&) = delete;
    SocketResident& operator=(const SocketResident&) = delete;
    ~SocketResident();

    [[nodiscard]] uint16_t call(uint8_t function, uint16_t cx, TextBuffer& buffer) override;

private:
    enum class State { untried, connected, absent, lost };

    void connect_once();
    [[nodiscard]] bool exchange(const uint8_t* request, uint8_t* answer);
    void give_up();
    [[nodiscard]] uint16_t lost_answer(uint8_t function) const;

    std::string path_;
    State state_ = State::untried;
    int fd_ = -1;
    bool answered_ = false;   // the daemon has answered at least once
    uint16_t table_size_ = 0; // its last answer to function 86h
};
