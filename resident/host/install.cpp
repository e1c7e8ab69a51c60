#include "resident/host/install.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "channel/vr_channel.h"

namespace vr_install {

namespace {

[[nodiscard]] std::string system_error(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

[[nodiscard]] bool same_file(const struct stat& info, const FileId& id) {
    return info.st_dev == id.device && info.st_ino == id.inode;
}

// Holds the socket file just bound and notes its identity.
[[nodiscard]] bool hold_socket_file(const Place& place, FileId& id) {
    id.held = openat(place.dir_fd, place.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (id.held < 0 || fstat(id.held, &info) != 0 || !S_ISSOCK(info.st_mode)) {
        return false;
    }
    id.device = info.st_dev;
    id.inode = info.st_ino;
    return true;
}

// The socket is bound and connected to by its bare name from inside its
// directory, so that the check of the directory holds for what is made
// in it, and a long directory path does not matter.
[[nodiscard]] sockaddr_un name_address(const Place& place) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, place.name.c_str(), place.name.size() + 1);
    return address;
}

// Runs `action` with the working directory moved into the place's
// directory and back.
template <typename Action> [[nodiscard]] bool inside(const Place& place, Action action) {
    const int here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (here < 0 || fchdir(place.dir_fd) != 0) {
        if (here >= 0) {
            close(here);
        }
        return false;
    }
    const bool done = action();
    const int saved_errno = errno;
    [[maybe_unused]] const int back = fchdir(here);
    close(here);
    errno = saved_errno;
    return done;
}

// Does a process answer on the socket of `place`?
[[nodiscard]] bool someone_answers(const Place& place) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return false;
    }
    const sockaddr_un address = name_address(place);
    const bool answers = inside(place, [&] {
        return connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
               errno == EAGAIN;
    });
    close(fd);
    return answers;
}

// Clears the socket's name for a new bind: only a socket of the user's own
// that nobody answers on (one a killed vr left behind) is removed.
[[nodiscard]] bool clear_name(const Place& place, std::string& error) {
    bool missing = false;
    const std::string problem = vr_channel::socket_problem(place.dir_fd, place.name, missing);
    if (missing) {
        return true;
    }
    if (!problem.empty()) {
        error = "refusing " + place.path + ": it " + problem + "; it is left as it is";
        return false;
    }
    if (someone_answers(place)) {
        error = "refusing " + place.path + ": a process answers on it";
        return false;
    }
    if (unlinkat(place.dir_fd, place.name.c_str(), 0) != 0 && errno != ENOENT) {
        error = system_error("cannot remove the stale socket " + place.path);
        return false;
    }
    return true;
}

// When another user made the directory (or a link in its place) first,
// nothing the user does there helps, whatever else is wrong with it (it may
// not even be open to them): what is said is whose it is, and the way out.
// Empty when it is the user's own.
[[nodiscard]] std::string squatted(const std::string& directory) {
    struct stat info {};
    if (lstat(directory.c_str(), &info) != 0 || info.st_uid == geteuid()) {
        return "";
    }
    const std::string owner = "uid " + std::to_string(info.st_uid);
    return (S_ISLNK(info.st_mode) ? "is a symbolic link, owned by "
                                  : "is not owned by you but by ") +
           owner + "; set XDG_RUNTIME_DIR or VR_SOCKET to put vr's socket elsewhere";
}

} // namespace

std::string absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') {
        return path;
    }
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) {
        return path;
    }
    return std::string(cwd) + "/" + path;
}

bool open_place(const std::string& path, Place& place, std::string& error) {
    place.path = path;
    place.directory = vr_channel::directory_of(path);
    place.name = vr_channel::base_name(path);
    place.lock_name = place.name + ".lock";
    // Bound from inside its directory, the name has to fit in a socket
    // address; and no name is taken that vorn, vrterm or vr -u could not
    // reach.
    static_assert(vr_channel::longest_name < sizeof sockaddr_un{}.sun_path);
    if (const std::string problem = vr_channel::reach_problem(path); !problem.empty()) {
        error = "refusing " + path + ": " + problem;
        return false;
    }
    if (mkdir(place.directory.c_str(), 0700) != 0 && errno != EEXIST) {
        error = system_error("cannot create directory " + place.directory);
        return false;
    }
    std::string problem;
    place.dir_fd = vr_channel::open_private_directory(place.directory, problem);
    if (place.dir_fd < 0) {
        const std::string taken = squatted(place.directory);
        error = "refusing directory " + place.directory + ": it " +
                (!taken.empty()    ? taken
                 : problem.empty() ? std::string("is missing")
                                   : problem);
        return false;
    }
    return true;
}

Lock take_lock(const Place& place, int& fd, bool& created, std::string& error) {
    const std::string shown = place.path + ".lock";
    created = false;
    fd = openat(place.dir_fd, place.lock_name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        fd = openat(place.dir_fd, place.lock_name.c_str(),
                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        created = fd >= 0;
    }
    if (fd < 0) {
        error = system_error("cannot open lock file " + shown);
        return Lock::failed;
    }
    // Only a plain file of the user's own, with no other name, is a lock.
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() ||
        info.st_nlink != 1) {
        error = "refusing lock file " + shown + ": it is not a plain file of yours";
        close(fd);
        fd = -1;
        return Lock::failed;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        return Lock::taken;
    }
    const bool held = errno == EWOULDBLOCK;
    error = system_error("cannot lock " + shown);
    close(fd);
    fd = -1;
    return held ? Lock::held_elsewhere : Lock::failed;
}

void drop_new_lock(const Place& place, int fd) {
    // Still held, so no other vr uses it.
    unlinkat(place.dir_fd, place.lock_name.c_str(), 0);
    close(fd);
}

bool still_in_place(const Place& place, const FileId& id) {
    struct stat info {};
    return fstatat(place.dir_fd, place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           same_file(info, id);
}

Presence presence(const Place& place, const FileId& id) {
    // The clients find the directory by its path, not by the descriptor
    // this daemon holds.
    struct stat by_path {};
    struct stat held {};
    if (lstat(place.directory.c_str(), &by_path) != 0 || fstat(place.dir_fd, &held) != 0 ||
        by_path.st_dev != held.st_dev || by_path.st_ino != held.st_ino) {
        return Presence::directory_moved;
    }
    return still_in_place(place, id) ? Presence::in_place : Presence::socket_gone;
}

int listen_at(const Place& place, FileId& bound, std::string& error) {
    if (!clear_name(place, error)) {
        return -1;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = system_error("cannot create socket");
        return -1;
    }
    const sockaddr_un address = name_address(place);
    const mode_t old_mask = umask(0177);
    const bool bound_here = inside(place, [&] {
        return bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    });
    umask(old_mask);
    if (!bound_here || listen(fd, SOMAXCONN) != 0 || !hold_socket_file(place, bound)) {
        error = system_error("cannot listen on " + place.path);
        if (bound.held >= 0) {
            close(bound.held);
            bound.held = -1;
        }
        close(fd);
        return -1;
    }
    return fd;
}

void remove_socket(const Place& place, const FileId& bound) {
    // Only the socket this daemon bound: a vr started after it (once this
    // one's socket or directory was taken away) keeps its own.
    if (still_in_place(place, bound)) {
        unlinkat(place.dir_fd, place.name.c_str(), 0);
    }
}

void release_lock(const Place& place) {
    if (place.lock_fd >= 0) {
        close(place.lock_fd);
    }
}

} // namespace vr_install
