#include "resident/host/install.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

namespace vr_install {

namespace {

[[nodiscard]] std::string system_error(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

[[nodiscard]] std::string octal_mode(mode_t mode) {
    char text[8];
    text[0] = '0';
    for (int i = 0; i < 3; ++i) {
        text[1 + i] = static_cast<char>('0' + (mode >> (6 - 3 * i) & 7));
    }
    text[4] = '\0';
    return text;
}

[[nodiscard]] bool fill_address(const std::string& path, sockaddr_un& address, std::string& error) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        error = "socket path too long: " + path;
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

[[nodiscard]] bool file_id(const std::string& path, FileId& id) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return false;
    }
    id = {info.st_dev, info.st_ino, static_cast<mode_t>(info.st_mode & S_IFMT), info.st_ctim};
    return true;
}

void sleep_briefly() {
    const timespec pause{0, 10'000'000};
    nanosleep(&pause, nullptr);
}

} // namespace

std::string lock_path(const std::string& socket_path) {
    return socket_path + ".lock";
}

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

bool secure_directory(const std::string& directory, bool create, std::string& error) {
    if (create && mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        error = system_error("cannot create directory " + directory);
        return false;
    }
    struct stat info {};
    if (stat(directory.c_str(), &info) != 0) {
        error = system_error("cannot use directory " + directory);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        error = "refusing " + directory + ": not a directory";
        return false;
    }
    if (info.st_uid != geteuid()) {
        error = "refusing directory " + directory + ": it is not owned by you";
        return false;
    }
    if ((info.st_mode & 077) != 0) {
        error = "refusing directory " + directory + ": it is open to group or others (mode " +
                octal_mode(info.st_mode) + ", must be 0700)";
        return false;
    }
    return true;
}

Lock take_lock(const std::string& socket_path, int& fd, std::string& error) {
    const std::string path = lock_path(socket_path);
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = system_error("cannot open lock file " + path);
        return Lock::failed;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        return Lock::taken;
    }
    const bool held = errno == EWOULDBLOCK;
    error = system_error("cannot lock " + path);
    close(fd);
    fd = -1;
    return held ? Lock::held_elsewhere : Lock::failed;
}

void record_pid(int lock_fd, int pid) {
    const std::string text = std::to_string(pid) + "\n";
    if (ftruncate(lock_fd, 0) == 0) {
        [[maybe_unused]] const ssize_t written = pwrite(lock_fd, text.data(), text.size(), 0);
    }
}

bool still_in_place(const std::string& path, const FileId& id) {
    FileId now{};
    return file_id(path, now) && now.device == id.device && now.inode == id.inode &&
           now.type == id.type && now.changed.tv_sec == id.changed.tv_sec &&
           now.changed.tv_nsec == id.changed.tv_nsec;
}

int listen_on(const std::string& socket_path, FileId& bound, std::string& error) {
    sockaddr_un address;
    if (!fill_address(socket_path, address, error)) {
        return -1;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = system_error("cannot create socket");
        return -1;
    }
    // The lock is ours, so a socket file left here belongs to no daemon.
    unlink(socket_path.c_str());
    const mode_t old_mask = umask(0177);
    const bool bound_here = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    umask(old_mask);
    if (!bound_here || chmod(socket_path.c_str(), 0600) != 0 || listen(fd, SOMAXCONN) != 0 ||
        !file_id(socket_path, bound)) {
        error = system_error("cannot listen on " + socket_path);
        close(fd);
        return -1;
    }
    return fd;
}

void remove_socket(const std::string& socket_path) {
    // While the daemon runs it holds the lock, so no other daemon can have
    // put its own socket at this path.
    unlink(socket_path.c_str());
}

Uninstall uninstall(const std::string& socket_path, std::string& error) {
    const std::string path = lock_path(socket_path);
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return Uninstall::not_installed;
    }
    if (flock(fd, LOCK_SH | LOCK_NB) == 0) {
        close(fd);
        return Uninstall::not_installed;
    }
    char text[32] = {};
    const ssize_t got = pread(fd, text, sizeof text - 1, 0);
    const long pid = got > 0 ? std::strtol(text, nullptr, 10) : 0;
    if (pid <= 0 || kill(static_cast<pid_t>(pid), SIGTERM) != 0) {
        error = "cannot reach the running vr (lock file " + path + ")";
        close(fd);
        return Uninstall::failed;
    }
    // The lock comes free when the daemon has removed its socket and ended.
    for (int tries = 0; tries < 500; ++tries) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            close(fd);
            return Uninstall::done;
        }
        sleep_briefly();
    }
    close(fd);
    error = "the running vr did not end (process " + std::to_string(pid) + ")";
    return Uninstall::failed;
}

} // namespace vr_install
