#include "platform/host/safe_path.h"

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/random.h>
#include <unistd.h>
#include <vector>

namespace safe_path {

namespace {

// Links followed in one walk at most, as the kernel's own limit.
constexpr int max_links = 40;
// Temporary names tried before a replacement gives up.
constexpr int temporary_tries = 100;

std::string uid_text(uid_t uid) {
    return std::to_string(static_cast<unsigned long>(uid));
}

// Does any user other than this one belong to group `gid`, by name or as
// their first group? A group the system does not know might hold anyone.
bool group_has_other_members(gid_t gid) {
    const uid_t me = geteuid();
    const passwd* own = getpwuid(me);
    const std::string own_name = own != nullptr ? own->pw_name : "";
    const group* entry = getgrgid(gid);
    if (entry == nullptr) {
        return true;
    }
    for (char** member = entry->gr_mem; *member != nullptr; ++member) {
        if (own_name != *member) {
            return true;
        }
    }
    bool others = false;
    setpwent();
    while (const passwd* user = getpwent()) {
        others = others || (user->pw_gid == gid && user->pw_uid != me);
    }
    endpwent();
    return others;
}

// `part` after the directory shown as `dir`: "" is the working directory.
std::string joined(const std::string& dir, const std::string& part) {
    if (dir.empty()) {
        return part;
    }
    return dir.back() == '/' ? dir + part : dir + "/" + part;
}

// The parts of `path` to walk, last part first, so that the next is at the
// back; empty parts and "." are no steps.
void push_parts(const std::string& path, std::vector<std::string>& stack) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string part = path.substr(start, end - start);
        if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    stack.insert(stack.end(), parts.rbegin(), parts.rend());
}

// The directory shared_because() says of the directory open as `fd`; an
// fstat that fails counts as shared, for nothing is known of it.
std::string shared_dir(int fd) {
    struct stat dir {};
    if (fstat(fd, &dir) != 0) {
        return "a directory that cannot be examined";
    }
    return shared_because(dir);
}

void replace_fd(int& fd, int next) {
    if (fd >= 0) {
        close(fd);
    }
    fd = next;
}

// The walk itself: on each part, a directory is entered, a link is followed
// (where it stands in a directory that is not shared) by putting its
// target's parts in its place, and the last part that is no link ends the
// walk.
void walk(const std::string& path, bool follow_last, Place& place) {
    std::vector<std::string> parts;
    push_parts(path, parts);
    const bool from_root = path[0] == '/';
    std::string dir_shown = from_root ? "/" : "";
    replace_fd(place.dir_fd, open(from_root ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (place.dir_fd < 0) {
        place.error = errno;
        return;
    }
    int links = 0;
    while (!parts.empty()) {
        const std::string part = parts.back();
        parts.pop_back();
        place.shown = joined(dir_shown, part);
        struct stat entry {};
        const bool is_link =
            fstatat(place.dir_fd, part.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(entry.st_mode);
        if ((!is_link || !follow_last) && parts.empty()) {
            place.name = part;
            place.shared = shared_dir(place.dir_fd);
            return;
        }
        if (!is_link) {
            const int next =
                openat(place.dir_fd, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0) {
                // A link swapped in since the look above is no directory here.
                place.error = errno == ELOOP ? ENOTDIR : errno;
                return;
            }
            replace_fd(place.dir_fd, next);
            dir_shown = place.shown;
            continue;
        }
        const std::string shared = shared_dir(place.dir_fd);
        if (!shared.empty()) {
            place.refusal = "is a symbolic link in " + shared + "; not following it";
            return;
        }
        if (++links > max_links) {
            place.refusal =
                "leads through more than " + std::to_string(max_links) + " links; not following it";
            return;
        }
        char target[4096];
        const ssize_t length = readlinkat(place.dir_fd, part.c_str(), target, sizeof target - 1);
        if (length <= 0) {
            place.error = length < 0 ? errno : ENOENT;
            return;
        }
        const std::string next(target, static_cast<std::size_t>(length));
        push_parts(next, parts);
        if (next[0] == '/') {
            replace_fd(place.dir_fd, open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
            dir_shown = "/";
        }
        if (parts.empty()) {
            // A link to "/" or "."; the directory itself is no file.
            place.error = EISDIR;
            return;
        }
    }
    place.error = EISDIR;
}

} // namespace

std::string shared_because(const struct stat& dir) {
    if (dir.st_uid != geteuid() && dir.st_uid != 0) {
        return "a directory of another user (uid " + uid_text(dir.st_uid) + ")";
    }
    if ((dir.st_mode & S_IWOTH) != 0) {
        return "a directory others can write to";
    }
    if ((dir.st_mode & S_IWGRP) != 0 && group_has_other_members(dir.st_gid)) {
        return "a directory its group (gid " + std::to_string(dir.st_gid) + ") can write to";
    }
    return "";
}

Place::Place(Place&& other) noexcept {
    *this = std::move(other);
}

Place& Place::operator=(Place&& other) noexcept {
    if (this != &other) {
        replace_fd(dir_fd, other.dir_fd);
        other.dir_fd = -1;
        name = std::move(other.name);
        shown = std::move(other.shown);
        shared = std::move(other.shared);
        error = other.error;
        refusal = std::move(other.refusal);
    }
    return *this;
}

Place::~Place() {
    replace_fd(dir_fd, -1);
}

Place find(const std::string& path, bool follow_last) {
    Place place;
    place.shown = path;
    if (path.empty()) {
        place.error = ENOENT;
        return place;
    }
    walk(path, follow_last, place);
    if (!place.refusal.empty()) {
        place.error = EPERM;
    }
    return place;
}

Opened open_for_append(const std::string& path, int extra_flags, mode_t mode) {
    Opened opened;
    const Place place = find(path);
    opened.shown = place.shown;
    opened.shared = place.shared;
    opened.refusal = place.refusal;
    opened.error = place.error;
    if (!place.found()) {
        return opened;
    }
    opened.fd = openat(
        place.dir_fd, place.name.c_str(),
        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | extra_flags, mode);
    if (opened.fd >= 0) {
        opened.known = fstat(opened.fd, &opened.file) == 0;
        if (!opened.known) {
            opened.error = errno;
            close(opened.fd);
            opened.fd = -1;
        }
        return opened;
    }
    opened.error = errno;
    opened.known =
        fstatat(place.dir_fd, place.name.c_str(), &opened.file, AT_SYMLINK_NOFOLLOW) == 0;
    if (opened.error == ELOOP) {
        // Swapped in after the walk looked: not followed, wherever it stands.
        opened.refusal = "is a symbolic link" +
                         (place.shared.empty() ? std::string() : " in " + place.shared) +
                         "; not following it";
        opened.error = EPERM;
    }
    return opened;
}

std::string not_own_file_because(const struct stat& file, const std::string& shared) {
    if (S_ISFIFO(file.st_mode)) {
        return "is a FIFO, not a regular file";
    }
    if (S_ISCHR(file.st_mode) || S_ISBLK(file.st_mode)) {
        return "is a device, not a regular file";
    }
    if (S_ISDIR(file.st_mode)) {
        return "is a directory";
    }
    if (S_ISLNK(file.st_mode)) {
        return "is a symbolic link" + (shared.empty() ? std::string() : " in " + shared) +
               "; not following it";
    }
    if (!S_ISREG(file.st_mode)) {
        return "is not a regular file";
    }
    if (file.st_uid != geteuid()) {
        return "is a file of another user (uid " + uid_text(file.st_uid) + ")";
    }
    return shared.empty() || file.st_nlink == 1 ? "" : "is a file with other names in " + shared;
}

Opened open_own_file_for_append(const std::string& path, mode_t mode) {
    Opened opened = open_for_append(path, O_NONBLOCK, mode);
    if (opened.refusal.empty() && opened.known) {
        opened.refusal = not_own_file_because(opened.file, opened.shared);
    }
    if (!opened.refusal.empty()) {
        if (opened.fd >= 0) {
            close(opened.fd);
            opened.fd = -1;
        }
        opened.error = EPERM;
    } else if (opened.fd >= 0) {
        // Written to as a regular file from here: no short writes for a
        // FIFO's want of a reader.
        fcntl(opened.fd, F_SETFL, fcntl(opened.fd, F_GETFL) & ~O_NONBLOCK);
    }
    return opened;
}

Replacement::~Replacement() {
    discard();
}

void Replacement::discard() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        unlinkat(place_.dir_fd, temporary_.c_str(), 0);
        temporary_.clear();
    }
}

bool Replacement::begin(const std::string& path) {
    place_ = find(path);
    refusal_ = place_.refusal;
    error_ = place_.error;
    if (!place_.found()) {
        return false;
    }
    const mode_t mask = umask(0);
    umask(mask);
    mode_t mode = 0666 & ~mask;
    gid_t group = static_cast<gid_t>(-1);
    struct stat old {};
    if (fstatat(place_.dir_fd, place_.name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
        refusal_ = not_own_file_because(old, place_.shared);
        if (!refusal_.empty()) {
            error_ = EPERM;
            return false;
        }
        mode = old.st_mode & 0777;
        group = old.st_gid;
    } else if (errno != ENOENT) {
        error_ = errno;
        return false;
    }
    for (int i = 0; i < temporary_tries && fd_ < 0; ++i) {
        unsigned int random = 0;
        if (getrandom(&random, sizeof random, 0) != sizeof random) {
            random ^= static_cast<unsigned int>(getpid()) * 2654435761u + i;
        }
        const std::string name = "." + place_.name + "." + std::to_string(random % 1000000u);
        fd_ = openat(place_.dir_fd, name.c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd_ >= 0) {
            temporary_ = name;
        } else if (errno != EEXIST) {
            break;
        }
    }
    if (fd_ < 0) {
        error_ = errno;
        return false;
    }
    // The old file's group where the user may give it; its permissions.
    if (group != static_cast<gid_t>(-1)) {
        const int kept = fchown(fd_, static_cast<uid_t>(-1), group);
        (void)kept; // else the new file keeps the user's own group
    }
    if (fchmod(fd_, mode) != 0) {
        error_ = errno;
        discard();
        return false;
    }
    return true;
}

bool Replacement::commit() {
    if (fd_ < 0) {
        return false;
    }
    const bool written = fsync(fd_) == 0;
    error_ = written ? 0 : errno;
    const bool closed = close(fd_) == 0;
    fd_ = -1;
    if (written && !closed) {
        error_ = errno;
    }
    if (error_ == 0 &&
        renameat(place_.dir_fd, temporary_.c_str(), place_.dir_fd, place_.name.c_str()) != 0) {
        error_ = errno;
    }
    if (error_ != 0) {
        discard();
        return false;
    }
    temporary_.clear();
    return true;
}

} // namespace safe_path
