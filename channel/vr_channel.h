#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/stat.h>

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
// 89h, for vr -u: the daemon answers 0, removes its socket and ends; the
// connection's end tells that it has.
inline constexpr uint8_t fn_end = 0x89;
// 8Ah, the watch, for a client that keeps its own copy of the triggers:
// CX = the change count the client last saw. While the table's change
// count is still that, the answer waits for the next change (a reset, a
// definition, a removal, expansion switched off or on); otherwise it comes
// at once. AX = the change count now; buffer byte 0 = 1 while expansion is
// on, bytes 1-2 = the number of records. A connection waiting on a watch
// is not idle: the idle limit spares it, and so does the connection limit
// while any other connection can be given up.
inline constexpr uint8_t fn_watch = 0x8A;
// 8Bh, the trigger keys from record CX on, many per round trip: AX = how
// many keys follow (at most triggers_per_answer; fewer: the last ones);
// buffer bytes 0-1 = the change count they belong to, byte 2 = 1 while
// expansion is on, byte 3 = 0, then the keys, 2 bytes each.
inline constexpr uint8_t fn_triggers = 0x8B;
inline constexpr std::size_t triggers_per_answer = (sizeof(TextBuffer) - 4) / 2;
// 8Ch, the record key the players start a recording with: CX =
// record_key_asked asks for it, any other CX makes it the record key
// (0000h switches recording off); AX = the record key now. A new record
// key is a change the watch tells of.
inline constexpr uint8_t fn_record_key = 0x8C;
inline constexpr uint16_t record_key_asked = 0xFFFF;
// The highest function the daemon answers.
inline constexpr uint8_t fn_last = fn_record_key;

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

// The name part of `path` (what follows its last "/").
[[nodiscard]] std::string base_name(const std::string& path);

// Opens `directory` as the socket's place: O_DIRECTORY | O_NOFOLLOW, then
// fstat of the open descriptor, which must be a directory of the effective
// user closed to everyone else (no group or other permission). Returns the
// descriptor (close-on-exec), or -1 with `error` saying what is wrong, in
// words that follow the directory's name ("is not owned by you"); `error`
// is empty when the directory does not exist.
[[nodiscard]] int open_private_directory(const std::string& directory, std::string& error);

// What is wrong with `name` in the directory open at `dir_fd` as the
// socket of this user's vr (not a socket, not the user's own), in words
// that follow its name; empty when nothing is. `missing` tells that there
// is nothing there.
[[nodiscard]] std::string socket_problem(int dir_fd, const std::string& name, bool& missing);

// What is wrong with the file described by `info` as the socket of this
// user's vr, as socket_problem() says it; empty when nothing is.
[[nodiscard]] std::string socket_file_problem(const struct stat& info);

// The longest socket name vr binds (inside its directory) and its clients
// reach: a socket address holds the name and its terminator.
inline constexpr std::size_t longest_name = 107;
// Can a process reach its own descriptors by name, in /proc/self/fd? The
// clients connect through the socket file's descriptor there, so that
// neither the directory's path nor the name's length counts; without /proc
// they use the whole path, which must then fit in a socket address.
[[nodiscard]] bool descriptors_by_name();
// What keeps the clients from reaching a socket at `path`, in words that
// follow the path ("must have ..."); empty when nothing does. vr refuses at
// start the paths its clients could not reach.
[[nodiscard]] std::string reach_problem(const std::string& path);

// Writes one request into `frame` (request_size bytes).
void encode_request(uint8_t function, uint16_t cx, const TextBuffer& buffer, uint8_t* frame);
// Reads one request from `frame` (request_size bytes).
[[nodiscard]] Request decode_request(const uint8_t* frame);
// Writes one answer into `frame` (answer_size bytes).
void encode_answer(uint16_t ax, const TextBuffer& buffer, uint8_t* frame);
// Copies the answer's buffer into `buffer`; returns its AX.
[[nodiscard]] uint16_t decode_answer(const uint8_t* frame, TextBuffer& buffer);

} // namespace vr_channel
