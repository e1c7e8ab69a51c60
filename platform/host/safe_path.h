#pragma once
#include <string>
#include <sys/stat.h>

// Files named by a path the user gave, reached so that no link another user
// could plant is followed anywhere on the way. The path is walked from "/"
// (or from the working directory, for a relative path) one directory at a
// time, each opened with O_NOFOLLOW in the one before it. A symbolic link,
// as a directory part or as the last part, is followed only where it stands
// in a directory that is not shared; elsewhere the walk stops with a
// refusal. A directory is shared when another user owns it (root aside),
// others can write to it, or its group can and someone else belongs to
// that group. Printer files, vorn --save and the recorded macros all open
// their files through here.
namespace safe_path {

// Why the directory `dir` is shared with other users, in words that follow
// "in "; empty when only this user (and root) can put anything in it.
[[nodiscard]] std::string shared_because(const struct stat& dir);

// Where a path leads: the directory its last part stands in, held open,
// and that part's name in it. Whatever goes wrong is told in `refusal`
// (words that follow `shown`) or `error` (an errno).
class Place {
public:
    Place() = default;
    Place(Place&& other) noexcept;
    Place& operator=(Place&& other) noexcept;
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    ~Place();

    [[nodiscard]] bool found() const { return error == 0 && refusal.empty(); }

    int dir_fd = -1;    // an O_PATH descriptor of the last part's directory
    std::string name;   // the last part, in dir_fd
    std::string shown;  // the path as far as the walk went, links followed
    std::string shared; // why dir_fd is shared (shared_because); empty if not
    int error = 0;
    std::string refusal;
};

// Walks `path` to its last part, following a link there too where it may
// (unless `follow_last` is false: then the last part is a link's own name).
[[nodiscard]] Place find(const std::string& path, bool follow_last = true);

// A file opened at the end of a walk.
struct Opened {
    int fd = -1;         // the caller's to close
    int error = 0;       // errno; EPERM with a refusal
    std::string refusal; // words that follow `shown`; empty when not refused
    std::string shown;
    std::string shared; // why the file's directory is shared; empty if not
    bool known = false; // `file` describes what stands at the name
    struct stat file {};
};

// Opens `path` for appending, created (`mode` before the umask) when it is
// missing, with `extra_flags` (O_NONBLOCK, say) besides. The caller judges
// what was opened (`file`, `shared`). A FIFO with no reader opened with
// O_NONBLOCK gives ENXIO, with `file` describing it.
[[nodiscard]] Opened open_for_append(const std::string& path, int extra_flags, mode_t mode = 0666);

// What is wrong with `file` as a file of the user's own to write, in a
// directory shared as `shared` says, in words that follow its name; empty
// when it may be written. In a shared directory a file with other names
// may be a hard link someone else made to it there.
[[nodiscard]] std::string not_own_file_because(const struct stat& file, const std::string& shared);

// Opens `path` for appending as a regular file of the user's own (created
// with `mode` when missing); a FIFO, a device or a file of another user is refused at
// once, with its reason.
[[nodiscard]] Opened open_own_file_for_append(const std::string& path, mode_t mode = 0666);

// A file replaced whole: the new content goes into a temporary file in the
// same directory, which is renamed over the old file at commit(), keeping
// the old file's permissions. Only a regular file of the user's own is
// replaced (a new one is made where there is none); a link at the last
// part leads to the file it names, where the walk may follow it.
class Replacement {
public:
    Replacement() = default;
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;
    // A replacement never committed leaves the old file as it was.
    ~Replacement();

    // Finds `path` and makes the temporary file; false when the file may
    // not be replaced (refusal()) or something failed (error()).
    [[nodiscard]] bool begin(const std::string& path);
    // The temporary file, open for writing.
    [[nodiscard]] int fd() const { return fd_; }
    // Puts the new file in place of the old one; false (error()) when it
    // could not, the old file left as it was.
    [[nodiscard]] bool commit();

    [[nodiscard]] int error() const { return error_; }
    [[nodiscard]] const std::string& refusal() const { return refusal_; }
    [[nodiscard]] const std::string& shown() const { return place_.shown; }

private:
    void discard();

    Place place_;
    std::string temporary_;
    int fd_ = -1;
    int error_ = 0;
    std::string refusal_;
};

} // namespace safe_path
