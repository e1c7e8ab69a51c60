#include "platform/host/sway_keyboard.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wordexp.h>

namespace {

// The command every binding of vrway's runs: sway does nothing with it
// and tells the binding event, which names the trigger.
constexpr char command_word[] = "nop vrway ";

[[nodiscard]] std::string hex4(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

[[nodiscard]] std::string base_name(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

[[nodiscard]] const char* variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// Opens `path` as a directory of this user's own closed to everyone else;
// -1 when it is not one.
[[nodiscard]] int open_private_directory(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (fd >= 0 && (fstat(fd, &info) != 0 || info.st_uid != geteuid() ||
                    (info.st_mode & (S_IRWXG | S_IRWXO)) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The trigger named by a binding event's command, or -1.
[[nodiscard]] int event_trigger(const std::string& payload) {
    for (const sway_ipc::JsonValue& value : sway_ipc::json_values(payload)) {
        if (value.key != "command" || !value.is_string || value.value.rfind(command_word, 0) != 0) {
            continue;
        }
        const std::string code = value.value.substr(sizeof command_word - 1);
        char* end = nullptr;
        const unsigned long trigger = std::strtoul(code.c_str(), &end, 16);
        if (code.size() == 4 && *end == '\0' && trigger <= 0xFFFF) {
            return static_cast<int>(trigger);
        }
    }
    return -1;
}

// sway's configuration directory, from which a relative include is read.
[[nodiscard]] std::string config_directory() {
    if (const char* config_home = variable("XDG_CONFIG_HOME")) {
        return std::string(config_home) + "/sway";
    }
    const char* home = variable("HOME");
    return std::string(home != nullptr ? home : "") + "/.config/sway";
}

// A configuration file's text; empty when it is no regular file (or is
// larger than any configuration).
[[nodiscard]] std::string configuration_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    std::string text;
    struct stat info {};
    if (fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= (1 << 20)) {
        char chunk[4096];
        for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) {
            text.append(chunk, static_cast<std::size_t>(n));
        }
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return text;
}

// The files an include line names, read as sway reads them: the pattern
// expanded as a shell word (~, environment variables, wildcards; never a
// command), a relative path taken from sway's configuration directory.
[[nodiscard]] std::vector<std::string> included_files(const std::string& pattern) {
    std::vector<std::string> texts;
    wordexp_t expanded{};
    if (wordexp(pattern.c_str(), &expanded, WRDE_NOCMD) != 0) {
        return texts;
    }
    for (std::size_t i = 0; i < expanded.we_wordc; ++i) {
        const std::string path = expanded.we_wordv[i];
        if (!path.empty()) {
            texts.push_back(
                configuration_file(path[0] == '/' ? path : config_directory() + "/" + path));
        }
    }
    wordfree(&expanded);
    return texts;
}

// True when a command reply says every command succeeded; else `error`
// holds what sway said.
[[nodiscard]] bool all_succeeded(const std::string& reply, std::string& error) {
    bool any = false;
    bool ok = true;
    for (const sway_ipc::JsonValue& value : sway_ipc::json_values(reply)) {
        if (value.key == "success") {
            any = true;
            ok = ok && value.value == "true";
        } else if (value.key == "error" && value.is_string) {
            error = value.value;
        }
    }
    return any && ok;
}

} // namespace

std::unique_ptr<SwayKeyboard> SwayKeyboard::open(std::string& error, bool to_describe) {
    if (variable("WAYLAND_DISPLAY") == nullptr) {
        error = "no Wayland session: $WAYLAND_DISPLAY is not set (in an X11 session, vrx plays "
                "the macros)";
        return nullptr;
    }
    if (variable("SWAYSOCK") == nullptr) {
        error = "no sway: $SWAYSOCK is not set (vrway serves the sway compositor)";
        return nullptr;
    }
    std::unique_ptr<SwayKeyboard> keyboard(new SwayKeyboard());
    if (!keyboard->connect(error, to_describe)) {
        return nullptr;
    }
    return keyboard;
}

bool SwayKeyboard::connect(std::string& error, bool to_describe) {
    const std::string sock = variable("SWAYSOCK");
    std::string why;
    if (!commands_.open(sock, why) || !events_.open(sock, why)) {
        error = "sway's socket " + sock + " " + why;
        return false;
    }
    std::string reply;
    if (!events_.request(sway_ipc::subscribe, R"(["binding","workspace","shutdown"])", reply) ||
        !all_succeeded(reply, why)) {
        error = "sway at " + sock + " does not give its binding events";
        return false;
    }
    typist_ = VirtualKeyboard::open(error);
    if (!typist_) {
        return false;
    }
    read_config();
    return to_describe || take_record(error);
}

bool SwayKeyboard::take_record(std::string& error) {
    const char* runtime = variable("XDG_RUNTIME_DIR");
    record_dir_ = runtime != nullptr ? runtime : "";
    const int dir_fd = runtime != nullptr ? open_private_directory(record_dir_) : -1;
    if (dir_fd < 0) {
        error = "$XDG_RUNTIME_DIR must be a directory of your own closed to others";
        return false;
    }
    record_name_ = "vrway-" + base_name(variable("SWAYSOCK")) + ".bindings";
    record_fd_ =
        openat(dir_fd, record_name_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    ::close(dir_fd);
    struct stat info {};
    if (record_fd_ < 0 || fstat(record_fd_, &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_uid != geteuid()) {
        error = "cannot keep the record of bindings " + record_dir_ + "/" + record_name_;
        return false;
    }
    // The record read whole: its first line names the vrway that wrote it,
    // the others are the key combinations it bound.
    std::string text;
    char chunk[4096];
    for (ssize_t n;
         (n = pread(record_fd_, chunk, sizeof chunk, static_cast<off_t>(text.size()))) > 0;) {
        text.append(chunk, static_cast<std::size_t>(n));
        if (text.size() > 1U << 20) {
            break;
        }
    }
    if (flock(record_fd_, LOCK_EX | LOCK_NB) != 0) {
        error = "another vrway (" + text.substr(0, text.find('\n')) + ") serves this sway";
        return false;
    }
    record_held_ = true;
    // A vrway that was killed left its bindings: they go now. Only the
    // combinations vrway binds are read back, and none that the user's
    // configuration holds now (a reload since put the user's own there).
    std::size_t at = text.find('\n');
    while (at != std::string::npos && at + 1 < text.size()) {
        const std::size_t end = text.find('\n', at + 1);
        const std::string combo = text.substr(at + 1, end - at - 1);
        SwayCombo parsed;
        std::string ignored;
        if (parse_combo(combo, parsed) && combo_text(parsed) == combo && !configured(parsed)) {
            [[maybe_unused]] const bool removed = run("unbindsym " + combo, ignored);
        }
        at = end;
    }
    write_record();
    return true;
}

void SwayKeyboard::write_record() {
    if (!record_held_) {
        return;
    }
    std::string text = "pid " + std::to_string(getpid()) + "\n";
    for (const auto& [trigger, combo] : bound_) {
        text += combo + "\n";
    }
    // Written before the binding is made and after it is removed, so a
    // kill in between leaves at worst a line too many.
    if (ftruncate(record_fd_, 0) != 0 ||
        pwrite(record_fd_, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
        std::fprintf(stderr, "vrway: cannot write the record of bindings %s/%s: %s\n",
                     record_dir_.c_str(), record_name_.c_str(), std::strerror(errno));
    }
}

SwayKeyboard::~SwayKeyboard() {
    while (!bound_.empty()) {
        release(bound_.begin()->first);
    }
    if (record_fd_ >= 0) {
        const int dir_fd = record_held_ ? open_private_directory(record_dir_) : -1;
        if (dir_fd >= 0) {
            unlinkat(dir_fd, record_name_.c_str(), 0);
            ::close(dir_fd);
        }
        ::close(record_fd_);
    }
}

bool SwayKeyboard::run(const std::string& command, std::string& error) {
    std::string reply;
    if (!commands_.request(sway_ipc::run_command, command, reply)) {
        error = "sway does not answer";
        lost_ = true;
        return false;
    }
    return all_succeeded(reply, error);
}

void SwayKeyboard::read_config() {
    std::string reply;
    config_.clear();
    if (!commands_.request(sway_ipc::get_config, "", reply)) {
        return;
    }
    for (const sway_ipc::JsonValue& value : sway_ipc::json_values(reply)) {
        if (value.key == "config" && value.is_string) {
            config_ = config_bindings(value.value, included_files);
        }
    }
}

int SwayKeyboard::fd() const {
    return events_.fd();
}

const ConfigBinding* SwayKeyboard::configured(const SwayCombo& combo) const {
    for (const ConfigBinding& binding : config_) {
        if (binding.combo == combo) {
            return &binding;
        }
    }
    return nullptr;
}

DesktopKeyboard::Grab SwayKeyboard::describe(uint16_t trigger) {
    Grab grab;
    const SwayCombo combo = stroke_combo(key_stroke(trigger));
    grab.key = combo_text(combo);
    if (grab.key.empty()) {
        grab.reason = "no key of a desktop gives it";
        return grab;
    }
    if (const ConfigBinding* binding = configured(combo)) {
        grab.reason =
            "held by your sway configuration (" + binding->line + "); it stays with that binding";
        return grab;
    }
    grab.taken = true;
    return grab;
}

DesktopKeyboard::Grab SwayKeyboard::grab(uint16_t trigger) {
    Grab grab = describe(trigger);
    if (!grab.taken || bound_.count(trigger) != 0) {
        return grab;
    }
    bound_[trigger] = grab.key;
    write_record();
    std::string error;
    if (!run("bindsym --no-repeat " + grab.key + " " + command_word + hex4(trigger), error)) {
        bound_.erase(trigger);
        write_record();
        grab.taken = false;
        grab.reason = "sway refused the binding: " + error;
    } else if (verbose_) {
        std::fprintf(stderr, "vrway: bound %s for %s\n", grab.key.c_str(), hex4(trigger).c_str());
    }
    return grab;
}

void SwayKeyboard::release(uint16_t trigger) {
    const auto held = bound_.find(trigger);
    if (held == bound_.end()) {
        return;
    }
    std::string error;
    if (!lost_ && !run("unbindsym " + held->second, error) && verbose_) {
        std::fprintf(stderr, "vrway: unbinding %s: %s\n", held->second.c_str(), error.c_str());
    } else if (verbose_) {
        std::fprintf(stderr, "vrway: unbound %s\n", held->second.c_str());
    }
    bound_.erase(held);
    write_record();
}

void SwayKeyboard::reloaded() {
    // sway's reload reads its configuration again and forgets bindings made
    // since: vrway's are made again, except where the configuration now
    // binds the same keys.
    read_config();
    std::map<uint16_t, std::string> before;
    before.swap(bound_);
    write_record();
    for (const auto& [trigger, combo] : before) {
        const Grab again = grab(trigger);
        if (!again.taken) {
            std::fprintf(stderr, "vrway: %s is now %s\n", combo.c_str(), again.reason.c_str());
        }
    }
}

std::vector<uint16_t> SwayKeyboard::take() {
    uint32_t type = 0;
    std::string payload;
    bool ended = false;
    while (events_.next_event(type, payload, ended)) {
        if (type == sway_ipc::event_binding) {
            const int trigger = event_trigger(payload);
            if (trigger >= 0 && bound_.count(static_cast<uint16_t>(trigger)) != 0) {
                return {static_cast<uint16_t>(trigger)};
            }
        } else if (type == sway_ipc::event_shutdown) {
            lost_ = true;
        } else if (type == sway_ipc::event_workspace) {
            for (const sway_ipc::JsonValue& value : sway_ipc::json_values(payload)) {
                if (value.key == "change" && value.value == "reload") {
                    reloaded();
                }
            }
        }
    }
    if (ended) {
        lost_ = true;
    }
    return {};
}

void SwayKeyboard::type(uint16_t, const std::vector<KeyStroke>& strokes) {
    if (!strokes.empty() && !typist_->type(strokes)) {
        lost_ = true;
    }
}

int SwayKeyboard::wake_in_ms() const {
    return events_.has_kept_events() ? 0 : -1;
}
