#pragma once
#include <string>
#include <sys/types.h>
#include <time.h>

// Claiming the socket's place for one vr daemon: a private directory, a
// lock file beside the socket that the running daemon holds (and that
// names its process, for uninstalling), and the listening socket.
namespace vr_install {

// The lock file that belongs to the socket at `socket_path`.
[[nodiscard]] std::string lock_path(const std::string& socket_path);
// `path` made absolute against the working directory.
[[nodiscard]] std::string absolute(const std::string& path);

// Makes sure `directory` is the user's own and closed to everyone else,
// creating it (mode 0700) when `create` and it is missing. On refusal
// returns false with the reason in `error`.
[[nodiscard]] bool secure_directory(const std::string& directory, bool create, std::string& error);

enum class Lock { taken, held_elsewhere, failed };
// Takes the lock of the socket at `socket_path` for this process; `fd`
// receives the lock file, to be kept open while the daemon runs.
[[nodiscard]] Lock take_lock(const std::string& socket_path, int& fd, std::string& error);
// Records `pid` as the daemon's process in the lock file.
void record_pid(int lock_fd, int pid);

// A file's identity: a new file may well get the inode number of the one
// removed just before, but not also its type and change time.
struct FileId {
    dev_t device;
    ino_t inode;
    mode_t type;
    timespec changed;
};
// Is the file at `path` still the one identified as `id`?
[[nodiscard]] bool still_in_place(const std::string& path, const FileId& id);

// Binds and listens on `socket_path` (mode 0600), replacing a stale
// socket; returns the listening descriptor, with the socket file's
// identity in `bound`, or -1 with `error`.
[[nodiscard]] int listen_on(const std::string& socket_path, FileId& bound, std::string& error);
// Removes the daemon's socket when it ends.
void remove_socket(const std::string& socket_path);

enum class Uninstall { done, not_installed, failed };
// Asks the daemon holding the lock of `socket_path` to end and waits
// until it has removed its socket.
[[nodiscard]] Uninstall uninstall(const std::string& socket_path, std::string& error);

} // namespace vr_install
