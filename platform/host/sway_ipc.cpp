#include "platform/host/sway_ipc.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace sway_ipc {

namespace {

constexpr char magic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr std::size_t header_size = sizeof magic + 8;
// No reply or event of sway's comes near this; a longer one is a fault.
constexpr uint32_t longest_payload = 16U << 20;
// How long a request waits for sway's reply.
constexpr int reply_timeout_ms = 5000;

class JsonReader {
public:
    explicit JsonReader(const std::string& text) : text_(text) {}

    std::vector<JsonValue> read() {
        std::vector<JsonValue> values;
        std::string key;
        bool after_colon = false;
        while (skip_space()) {
            const char c = text_[at_];
            if (c == '"') {
                std::string s;
                if (!string(s)) {
                    break;
                }
                if (!after_colon && skip_space() && text_[at_] == ':') {
                    ++at_;
                    key = s;
                    after_colon = true;
                    continue;
                }
                values.push_back({after_colon ? key : "", s, true});
            } else if (c == '{' || c == '[' || c == '}' || c == ']' || c == ',') {
                ++at_;
            } else {
                const std::size_t start = at_;
                while (at_ < text_.size() && std::strchr(",}] \t\r\n", text_[at_]) == nullptr) {
                    ++at_;
                }
                values.push_back({after_colon ? key : "", text_.substr(start, at_ - start), false});
            }
            after_colon = false;
        }
        return values;
    }

private:
    bool skip_space() {
        while (at_ < text_.size() && std::strchr(" \t\r\n", text_[at_]) != nullptr) {
            ++at_;
        }
        return at_ < text_.size();
    }

    void put_utf8(std::string& out, uint32_t c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }

    bool hex4(uint32_t& c) {
        if (at_ + 4 > text_.size()) {
            return false;
        }
        c = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = text_[at_++];
            const int digit = h >= '0' && h <= '9'   ? h - '0'
                              : h >= 'a' && h <= 'f' ? h - 'a' + 10
                              : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                     : -1;
            if (digit < 0) {
                return false;
            }
            c = c << 4 | static_cast<uint32_t>(digit);
        }
        return true;
    }

    // Reads a string from its opening quote; false when it does not end.
    bool string(std::string& out) {
        ++at_;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"') {
                return true;
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size()) {
                return false;
            }
            const char e = text_[at_++];
            switch (e) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'u': {
                uint32_t code = 0;
                if (!hex4(code)) {
                    return false;
                }
                // A surrogate pair is one character.
                uint32_t low = 0;
                if (code >= 0xD800 && code < 0xDC00 && at_ + 1 < text_.size() &&
                    text_[at_] == '\\' && text_[at_ + 1] == 'u') {
                    at_ += 2;
                    if (!hex4(low)) {
                        return false;
                    }
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                }
                put_utf8(out, code);
                break;
            }
            default:
                out += e;
                break;
            }
        }
        return false;
    }

    const std::string& text_;
    std::size_t at_ = 0;
};

void put32(uint8_t* at, uint32_t value) {
    std::memcpy(at, &value, 4);
}

uint32_t get32(const uint8_t* at) {
    uint32_t value = 0;
    std::memcpy(&value, at, 4);
    return value;
}

} // namespace

std::vector<JsonValue> json_values(const std::string& json) {
    return JsonReader(json).read();
}

std::string json_quote(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

Connection::~Connection() {
    close();
}

void Connection::close() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = -1;
    kept_.clear();
}

bool Connection::open(const std::string& path, std::string& error) {
    close();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        error = "is too long for a socket";
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0 || connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = std::string("cannot be reached: ") + std::strerror(errno);
        close();
        return false;
    }
    // Bindings run commands as the user: only the user's own sway is told any.
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != geteuid()) {
        error = "is served by another user's process";
        close();
        return false;
    }
    return true;
}

bool Connection::send(uint32_t type, const std::string& payload) {
    std::string message(header_size, '\0');
    std::memcpy(message.data(), magic, sizeof magic);
    put32(reinterpret_cast<uint8_t*>(message.data()) + 6, static_cast<uint32_t>(payload.size()));
    put32(reinterpret_cast<uint8_t*>(message.data()) + 10, type);
    message += payload;
    std::size_t sent = 0;
    while (sent < message.size()) {
        const ssize_t n = ::send(fd_, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool Connection::receive(uint32_t& type, std::string& payload, int timeout_ms) {
    const auto read_exactly = [this, timeout_ms](uint8_t* out, std::size_t size) {
        std::size_t got = 0;
        while (got < size) {
            pollfd polled{fd_, POLLIN, 0};
            const int ready = poll(&polled, 1, timeout_ms);
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready <= 0) {
                return false;
            }
            const ssize_t n = ::recv(fd_, out + got, size - got, 0);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            got += static_cast<std::size_t>(n);
        }
        return true;
    };
    uint8_t header[header_size];
    if (fd_ < 0 || !read_exactly(header, sizeof header) ||
        std::memcmp(header, magic, sizeof magic) != 0) {
        return false;
    }
    const uint32_t size = get32(header + 6);
    type = get32(header + 10);
    if (size > longest_payload) {
        return false;
    }
    payload.assign(size, '\0');
    return size == 0 || read_exactly(reinterpret_cast<uint8_t*>(payload.data()), size);
}

bool Connection::request(uint32_t type, const std::string& payload, std::string& reply) {
    if (fd_ < 0 || !send(type, payload)) {
        return false;
    }
    for (;;) {
        uint32_t got = 0;
        std::string message;
        if (!receive(got, message, reply_timeout_ms)) {
            return false;
        }
        if (got == type) {
            reply = std::move(message);
            return true;
        }
        if ((got & 0x80000000U) == 0) {
            return false;
        }
        kept_.push_back({got, std::move(message)});
    }
}

bool Connection::next_event(uint32_t& type, std::string& payload, bool& ended) {
    ended = false;
    if (!kept_.empty()) {
        type = kept_.front().type;
        payload = std::move(kept_.front().payload);
        kept_.erase(kept_.begin());
        return true;
    }
    if (fd_ < 0) {
        ended = true;
        return false;
    }
    pollfd polled{fd_, POLLIN, 0};
    if (poll(&polled, 1, 0) <= 0) {
        return false;
    }
    // A message begun is read whole: sway writes each in one piece.
    if (!receive(type, payload, reply_timeout_ms)) {
        ended = true;
        close();
        return false;
    }
    return true;
}

} // namespace sway_ipc
