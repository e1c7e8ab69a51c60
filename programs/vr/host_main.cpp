// vr: the stand-in resident enhancer for Linux, a daemon that holds the
// macro table and answers vorn's resident calls over a Unix socket.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "platform/host/vr_channel.h"
#include "resident/host/install.h"
#include "resident/host/server.h"
#include "resident/table.h"

namespace {

constexpr uint16_t default_table_size = 4096;
constexpr unsigned long max_table_size = 65534;

// The table's storage: the largest table there can be, whatever its size.
uint8_t storage[max_table_size];

struct Options {
    bool foreground = false;
    bool uninstall = false;
    uint16_t table_size = default_table_size;
};

[[noreturn]] void usage_error(const char* problem) {
    std::fprintf(stderr,
                 "vr: %s\nusage: vr [-f] [-s SIZE]    install (SIZE 1 to 65534 bytes)\n"
                 "       vr -u                remove the running vr\n",
                 problem);
    std::exit(2);
}

// Only plain decimal digits, 1 to 65534.
[[nodiscard]] uint16_t parse_size(const char* text) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    const bool digits = text[0] >= '0' && text[0] <= '9' && *end == '\0';
    if (!digits || value < 1 || value > max_table_size || std::strlen(text) > 5) {
        usage_error("the table size must be a number from 1 to 65534");
    }
    return static_cast<uint16_t>(value);
}

[[nodiscard]] Options parse_options(int argc, char** argv) {
    Options options;
    bool size_given = false;
    int option;
    while ((option = getopt(argc, argv, ":fs:u")) != -1) {
        switch (option) {
        case 'f':
            options.foreground = true;
            break;
        case 's':
            options.table_size = parse_size(optarg);
            size_given = true;
            break;
        case 'u':
            options.uninstall = true;
            break;
        case ':':
            usage_error("option -s needs a table size");
        default:
            usage_error("unknown option");
        }
    }
    if (optind != argc) {
        usage_error("unexpected argument");
    }
    if (options.uninstall && (options.foreground || size_given)) {
        usage_error("-u takes no other option");
    }
    return options;
}

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "vr: %s\n", message.c_str());
    std::exit(1);
}

int uninstall(const std::string& path) {
    std::string error;
    const std::string directory = vr_channel::directory_of(path);
    if (access(directory.c_str(), F_OK) != 0) {
        fail("not installed (socket " + path + ")");
    }
    if (!vr_install::secure_directory(directory, false, error)) {
        fail(error);
    }
    switch (vr_install::uninstall(path, error)) {
    case vr_install::Uninstall::done:
        std::printf("VR uninstalled, socket %s\n", path.c_str());
        return 0;
    case vr_install::Uninstall::not_installed:
        fail("not installed (socket " + path + ")");
    case vr_install::Uninstall::failed:
        break;
    }
    fail(error);
}

void detach_stdio() {
    const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd >= 0) {
        dup2(null_fd, STDIN_FILENO);
        dup2(null_fd, STDOUT_FILENO);
        dup2(null_fd, STDERR_FILENO);
        close(null_fd);
    }
}

void announce(uint16_t table_size, const std::string& path) {
    std::printf("VR installed, table size %u bytes, socket %s\n", table_size, path.c_str());
    std::fflush(stdout);
}

int install(const Options& options, const std::string& path) {
    std::string error;
    if (!vr_install::secure_directory(vr_channel::directory_of(path), true, error)) {
        fail(error);
    }
    int lock_fd = -1;
    switch (vr_install::take_lock(path, lock_fd, error)) {
    case vr_install::Lock::taken:
        break;
    case vr_install::Lock::held_elsewhere:
        fail("already installed (socket " + path + "); vr -u removes it");
    case vr_install::Lock::failed:
        fail(error);
    }
    vr_install::FileId socket_file{};
    const int listen_fd = vr_install::listen_on(path, socket_file, error);
    if (listen_fd < 0) {
        fail(error);
    }
    static ResidentTable table;
    table.init(storage, options.table_size);
    vr_server::prepare_signals();

    if (!options.foreground) {
        const pid_t child = fork();
        if (child < 0) {
            vr_install::remove_socket(path);
            fail("cannot start in the background");
        }
        if (child > 0) {
            vr_install::record_pid(lock_fd, child);
            announce(options.table_size, path);
            return 0;
        }
        setsid();
        detach_stdio();
        [[maybe_unused]] const int moved = chdir("/");
    } else {
        vr_install::record_pid(lock_fd, getpid());
        announce(options.table_size, path);
    }
    if (vr_server::serve(listen_fd, path, socket_file, table)) {
        vr_install::remove_socket(path);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const Options options = parse_options(argc, argv);
    // Absolute, so that the daemon finds its socket again from any directory.
    const std::string path = vr_install::absolute(vr_channel::socket_path());
    return options.uninstall ? uninstall(path) : install(options, path);
}
