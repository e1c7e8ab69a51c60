/*
 * Works out where the vr socket lives from the environment, checks that the socket's directory and
 * the socket itself belong to the effective user and are private, and packs and unpacks the
 * fixed-size frames sent over it. A request frame is the function byte, then CX as a little-endian
 * word, then the whole text buffer. An answer frame is AX as a little-endian word, then the whole
 * buffer. socket_problem takes a directory descriptor such as open_private_directory returns, with
 * a name such as base_name gives, so the socket is looked up inside the directory that was
 * checked.
 */
#include "channel/vr_channel.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vr_channel {

namespace {

// An unset variable and one set to the empty string are treated alike, so VR_SOCKET="" falls
// through to the next choice.
[[nodiscard]] const char* non_empty_env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

// Low byte first, e.g. 3B00h is stored as 00h, 3Bh.
void put_word(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

[[nodiscard]] uint16_t word_at(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] | at[1] << 8);
}

} // namespace

// VR_SOCKET is used as given, then $XDG_RUNTIME_DIR/vr.sock, then a per-user /tmp path, e.g.
// /tmp/vr-1000/vr.sock for uid 1000.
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
    // The first-character test rejects the leading blanks and signs strtol would accept, and *end
    // rejects trailing text. So "250" gives 250, while " 250", "+250", "250ms", "0" and "9999999"
    // all give 5000.
    const bool number = text[0] >= '0' && text[0] <= '9' && *end == '\0';
    return number && value >= 1 && value <= longest_ms ? static_cast<int>(value) : default_ms;
}

// "vr.sock" gives ".", "/vr.sock" gives "/", and "/run/a/vr.sock" gives "/run/a".
std::string directory_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A path ending in a slash yields an empty name, which reach_problem rejects.
std::string base_name(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace {

// Keeps only the owner, group and other permission digits, e.g. 040750 gives "0750". Set-id and
// sticky bits are dropped.
[[nodiscard]] std::string octal_mode(mode_t mode) {
    char text[5] = {'0', '0', '0', '0', '\0'};
    for (int i = 0; i < 3; ++i) {
        text[1 + i] = static_cast<char>('0' + (mode >> (6 - 3 * i) & 7));
    }
    return text;
}

} // namespace

int open_private_directory(const std::string& directory, std::string& error) {
    error.clear();
    // O_NOFOLLOW makes a symbolic link in the last component fail instead of being followed. The
    // later checks use fstat on this same descriptor, so they describe exactly what was opened.
    const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        struct stat link {};
        // ENOENT leaves error empty while still returning -1, so the caller can tell a missing
        // directory from a refused one.
        if (errno == ELOOP ||
            (errno == ENOTDIR && lstat(directory.c_str(), &link) == 0 && S_ISLNK(link.st_mode))) {
            error = "is a symbolic link";
        } else if (errno == ENOTDIR) {
            error = "is not a directory";
        } else if (errno != ENOENT) {
            error = std::string("cannot be opened: ") + std::strerror(errno);
        }
        return -1;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        error = std::string("cannot be examined: ") + std::strerror(errno);
    } else if (!S_ISDIR(info.st_mode)) {
        error = "is not a directory";
    } else if (info.st_uid != geteuid()) {
        error = "is not owned by you";
    } else if ((info.st_mode & 077) != 0) {
        // Any group or other bit refuses the directory, e.g. mode 0750 or 0701.
        error = "is open to group or others (mode " + octal_mode(info.st_mode) + ", must be 0700)";
    }
    if (!error.empty()) {
        close(fd);
        return -1;
    }
    return fd;
}

// missing is set only for ENOENT, with an empty message. AT_SYMLINK_NOFOLLOW makes a link at that
// name report "is not a socket".
std::string socket_problem(int dir_fd, const std::string& name, bool& missing) {
    struct stat info {};
    missing = false;
    if (fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        missing = errno == ENOENT;
        return missing ? "" : std::string("cannot be examined: ") + std::strerror(errno);
    }
    return socket_file_problem(info);
}

bool descriptors_by_name() {
    return access("/proc/self/fd", X_OK) == 0;
}

// Returns an empty string when the path is usable. The name must always have 1 to longest_name
// characters. The whole-path limit applies only when /proc/self/fd cannot be searched.
std::string reach_problem(const std::string& path) {
    const std::size_t name = base_name(path).size();
    if (name == 0 || name > longest_name) {
        return "a socket's name must have 1 to " + std::to_string(longest_name) + " characters";
    }
    if (!descriptors_by_name() && path.size() > longest_name) {
        return "without /proc the whole path of a socket must have at most " +
               std::to_string(longest_name) + " characters";
    }
    return "";
}

// The type is checked before the owner, so a foreign non-socket reports "is not a socket".
std::string socket_file_problem(const struct stat& info) {
    if (!S_ISSOCK(info.st_mode)) {
        return "is not a socket";
    }
    if (info.st_uid != geteuid()) {
        return "is not owned by you";
    }
    return "";
}

// frame must hold 3 + sizeof buffer.bytes bytes. The whole buffer is copied whatever the text's
// length.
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

// The frame must hold 2 + sizeof buffer.bytes bytes. The buffer is overwritten in full before AX
// is returned.
uint16_t decode_answer(const uint8_t* frame, TextBuffer& buffer) {
    std::memcpy(buffer.bytes, frame + 2, sizeof buffer.bytes);
    return word_at(frame);
}

} // namespace vr_channel
