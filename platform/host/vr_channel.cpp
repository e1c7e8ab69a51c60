#include "platform/host/vr_channel.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace vr_channel {

namespace {

[[nodiscard]] const char* non_empty_env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

void put_word(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

[[nodiscard]] uint16_t word_at(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] | at[1] << 8);
}

} // namespace

std::string socket_path() {
    if (const char* chosen = non_empty_env("VR_SOCKET")) {
        return chosen;
    }
    if (const char* runtime = non_empty_env("XDG_RUNTIME_DIR")) {
        return std::string(runtime) + "/vr.sock";
    }
    return "/tmp/vr-" + std::to_string(getuid()) + "/vr.sock";
}

int timeout_ms() {
    constexpr int default_ms = 5000;
    constexpr long longest_ms = 3'600'000;
    const char* text = non_empty_env("VR_TIMEOUT_MS");
    if (text == nullptr) {
        return default_ms;
    }
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    const bool number = text[0] >= '0' && text[0] <= '9' && *end == '\0';
    return number && value >= 1 && value <= longest_ms ? static_cast<int>(value) : default_ms;
}

std::string directory_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

void encode_request(uint8_t function, uint16_t cx, const TextBuffer& buffer, uint8_t* frame) {
    frame[0] = function;
    put_word(frame + 1, cx);
    std::memcpy(frame + 3, buffer.bytes, sizeof buffer.bytes);
}

Request decode_request(const uint8_t* frame) {
    Request request{};
    request.function = frame[0];
    request.cx = word_at(frame + 1);
    std::memcpy(request.buffer.bytes, frame + 3, sizeof request.buffer.bytes);
    return request;
}

void encode_answer(uint16_t ax, const TextBuffer& buffer, uint8_t* frame) {
    put_word(frame, ax);
    std::memcpy(frame + 2, buffer.bytes, sizeof buffer.bytes);
}

uint16_t decode_answer(const uint8_t* frame, TextBuffer& buffer) {
    std::memcpy(buffer.bytes, frame + 2, sizeof buffer.bytes);
    return word_at(frame);
}

} // namespace vr_channel
