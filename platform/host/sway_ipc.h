#pragma once
#include <cstdint>
#include <string>
#include <vector>

// sway's IPC socket ($SWAYSOCK): a message is "i3-ipc", the payload's
// length and the message type (32 bits each, in the host's order), then
// the payload, JSON for every message vrway sends or reads.
namespace sway_ipc {

inline constexpr uint32_t run_command = 0;
inline constexpr uint32_t subscribe = 2;
inline constexpr uint32_t get_config = 9;
// Events carry the high bit.
inline constexpr uint32_t event_workspace = 0x80000000U;
inline constexpr uint32_t event_binding = 0x80000005U;
inline constexpr uint32_t event_shutdown = 0x80000006U;

// One scalar of a JSON text: the key it stands under ("" in an array) and
// its value, a string unescaped to UTF-8, or true/false/null/a number as
// written.
struct JsonValue {
    std::string key;
    std::string value;
    bool is_string = false;
};

// The scalars of `json` in document order, at any depth. A text that is
// not well formed gives the scalars before the fault.
[[nodiscard]] std::vector<JsonValue> json_values(const std::string& json);

// `text` as a JSON string, quotes included.
[[nodiscard]] std::string json_quote(const std::string& text);

// One connection to sway's IPC socket, checked to be served by a process
// of this user.
class Connection {
public:
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Connects to the socket at `path`; false with `error` set, in words
    // that follow the path, when it cannot or its server is another user's.
    [[nodiscard]] bool open(const std::string& path, std::string& error);
    [[nodiscard]] int fd() const { return fd_; }
    // Sends one message whole.
    [[nodiscard]] bool send(uint32_t type, const std::string& payload);
    // Reads one whole message, waiting at most `timeout_ms`; false when the
    // connection ends, breaks the format or is silent that long.
    [[nodiscard]] bool receive(uint32_t& type, std::string& payload, int timeout_ms);
    // Sends a request and reads its reply (events that come first are
    // kept for next_event); false when sway does not answer.
    [[nodiscard]] bool request(uint32_t type, const std::string& payload, std::string& reply);
    // An event kept by request() or readable now without waiting; false
    // when none is, or `ended` is set when the connection has ended.
    [[nodiscard]] bool next_event(uint32_t& type, std::string& payload, bool& ended);
    [[nodiscard]] bool has_kept_events() const { return !kept_.empty(); }
    void close();

private:
    struct Message {
        uint32_t type;
        std::string payload;
    };
    int fd_ = -1;
    std::vector<Message> kept_;
};

} // namespace sway_ipc
