#pragma once
#include <string>
#include <sys/types.h>

// Claiming the socket's place for one vr daemon: a private directory,
// opened once and used only through its descriptor; a lock file beside the
// socket that the running daemon holds; and the listening socket.
namespace vr_install {

// The socket's place: its directory, open, and the names in it.
struct Place {
    std::string path;      // the socket's path, as shown to the user
    std::string directory; // its directory, as shown to the user
    std::string name;      // the socket's name in the directory
    std::string lock_name; // the lock file's name beside it
    int dir_fd = -1;       // the directory, checked to be the user's own
    int lock_fd = -1;      // the lock file, held while the daemon serves
};

// `path` made absolute against the working directory.
[[nodiscard]] std::string absolute(const std::string& path);

// Opens the place of the socket at `path`, creating its directory (mode
// 0700) when it is missing. Refuses, with the reason in `error`, a path
// its clients could not reach (vr_channel::reach_problem) and a directory that is a symbolic link,
// not the user's own or open to others; nothing has been created then but the directory.
[[nodiscard]] bool open_place(const std::string& path, Place& place, std::string& error);

enum class Lock { taken, held_elsewhere, failed };
// Takes the place's lock for this process; `fd` receives the lock file, to
// be kept open while the daemon runs. `created` tells whether this call
// made the file.
[[nodiscard]] Lock take_lock(const Place& place, int& fd, bool& created, std::string& error);
// Removes the lock file that take_lock created when the daemon does not
// start after all.
void drop_new_lock(const Place& place, int fd);

// The socket file this daemon bound, held open (O_PATH) for the daemon's
// whole life: while it is held, its inode cannot be freed, so no new file
// gets its number, and the device and inode number alone tell whether the
// file at the socket's name is still this one. Its mode and times may
// change (a chmod, a touch) without making it another file.
struct FileId {
    dev_t device;
    ino_t inode;
    int held = -1;
};
// Is the socket file of `place` still the one identified as `id`?
[[nodiscard]] bool still_in_place(const Place& place, const FileId& id);

enum class Presence {
    in_place,        // the socket is where the clients look for it
    socket_gone,     // removed, or another file stands at its name
    directory_moved, // its directory was renamed or removed, or another
                     // stands at the directory's path
};
// Can clients still reach the daemon's socket at the place's path?
[[nodiscard]] Presence presence(const Place& place, const FileId& id);

// Binds and listens at the place (mode 0600), after removing a socket of
// the user's own that nobody answers on; returns the listening descriptor,
// with the socket file's identity in `bound`, or -1 with `error`. Anything
// else at the socket's name (a file, a FIFO, another user's socket, a
// socket a process answers on) is refused and left alone.
[[nodiscard]] int listen_at(const Place& place, FileId& bound, std::string& error);
// Removes the daemon's socket when it ends, if what is there is still the
// socket it bound.
void remove_socket(const Place& place, const FileId& bound);
// Lets the lock go as the daemon ends, before it closes its clients'
// connections: vr -u takes the closing as the end, and a vr started right
// after it must find the place free.
void release_lock(const Place& place);

} // namespace vr_install
