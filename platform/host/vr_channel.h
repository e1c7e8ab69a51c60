#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/resident_port.h"

// The channel between vorn and the vr daemon: one Unix stream socket, one
// fixed-size request frame per resident call and one fixed-size answer.
//   request: function (1 byte), CX (2 bytes, little-endian), 256-byte buffer
//   answer:  AX (2 bytes, little-endian), 256-byte buffer
namespace vr_channel {

inline constexpr std::size_t request_size = 1 + 2 + sizeof(TextBuffer);
inline constexpr std::size_t answer_size = 2 + sizeof(TextBuffer);

// The daemon's own functions beside the resident interface's 80h to 87h.
// 88h, the lookup for a macro player: CX = trigger key; AX = lookup_found
// with the macro text and its terminator in the buffer (the rest zero),
// lookup_not_held, or lookup_off while expansion is switched off.
inline constexpr uint8_t fn_lookup = 0x88;
inline constexpr uint16_t lookup_found = 0;
inline constexpr uint16_t lookup_not_held = 1;
inline constexpr uint16_t lookup_off = 2;

struct Request {
    uint8_t function;
    uint16_t cx;
    TextBuffer buffer;
};

// The socket's path: $VR_SOCKET, else $XDG_RUNTIME_DIR/vr.sock, else
// /tmp/vr-<uid>/vr.sock. Empty variables count as unset.
[[nodiscard]] std::string socket_path();
// The client's time-out for connecting and for each call, in
// milliseconds: $VR_TIMEOUT_MS when it is a number from 1 to 3600000,
// else 5000.
[[nodiscard]] int timeout_ms();
// The directory part of `path` ("." for a bare name).
[[nodiscard]] std::string directory_of(const std::string& path);

// Writes one request into `frame` (request_size bytes).
void encode_request(uint8_t function, uint16_t cx, const TextBuffer& buffer, uint8_t* frame);
// Reads one request from `frame` (request_size bytes).
[[nodiscard]] Request decode_request(const uint8_t* frame);
// Writes one answer into `frame` (answer_size bytes).
void encode_answer(uint16_t ax, const TextBuffer& buffer, uint8_t* frame);
// Copies the answer's buffer into `buffer`; returns its AX.
[[nodiscard]] uint16_t decode_answer(const uint8_t* frame, TextBuffer& buffer);

} // namespace vr_channel
