// vr: the stand-in resident enhancer for Linux, a daemon that holds the
// macro table and answers vorn's resident calls over a Unix socket.
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <getopt.h>
#include <langinfo.h>
#include <string>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

#include "channel/vr_channel.h"
#include "channel/vr_client.h"
#include "enhancer/enhancer.h"
#include "enhancer/record.h"
#include "lister/key_names.h"
#include "macrofile/key_parser.h"
#include "macrofile/load.h"
#include "platform/host/file_source.h"
#include "programs/vorn/stderr_diagnostics.h"
#include "resident/host/install.h"
#include "resident/host/messages.h"
#include "resident/host/server.h"
#include "resident/record/recorder.h"
#include "resident/table.h"

namespace {

constexpr uint16_t default_table_size = 4096;
constexpr unsigned long max_table_size = 65534;

// The table's storage: the largest table there can be, whatever its size.
uint8_t storage[max_table_size];

// What one run of vr does: install (the default), or act on the vr that
// runs on the socket.
enum class Action { install, uninstall, expansion_on, expansion_off, record_key };

struct Options {
    Action action = Action::install;
    bool foreground = false;
    bool size_given = false;
    uint16_t table_size = default_table_size;
    std::vector<const char*> load_files;      // -l: macro files loaded at start
    uint16_t record_key = default_record_key; // --record-key
    bool record_key_given = false;
    uint64_t size_limit = FileSource::default_size_limit; // the largest file -l reads
    bool load_options_given = false;                      // --max-size or --encoding
    // How -l reads its file, as vorn reads one: by the locale (UTF-8 where
    // the file is UTF-8 in a UTF-8 locale), or as --encoding says.
    enum class Encoding : uint8_t { locale, cp437, utf8 } encoding = Encoding::locale;
};

[[noreturn]] void usage_error(const char* problem) {
    std::fprintf(stderr, "vr: %s\nTry 'vr --help' for more information.\n", problem);
    std::exit(2);
}

[[noreturn]] void help() {
    std::printf("usage: vr [-f] [-s SIZE] [-l FILE]   install the stand-in resident enhancer\n"
                "       vr -u                         remove the running vr\n"
                "       vr --on | --off               switch macro expansion on or off\n"
                "       vr --record-key KEY           change the record key of the running vr\n"
                "\n"
                "  -f, --foreground   stay in the foreground (messages to standard error)\n"
                "  -s, --size SIZE    table size in bytes, 1 to 65534 (default 4096)\n"
                "  -l, --load FILE    load a macro file into the table before serving;\n"
                "                     given again, each file on top of the ones before\n"
                "      --max-size=BYTES  refuse a file for -l over BYTES (default 16777216)\n"
                "      --encoding=cp437|utf-8  how -l reads its file (default: UTF-8 where\n"
                "                     the locale is, as vorn reads it)\n"
                "  -u, --uninstall    ask the vr on the socket to end\n"
                "      --on, --off    switch macro expansion of the running vr\n"
                "      --record-key KEY  the key that records a macro in the players\n"
                "                     (macro-file syntax, default <Alt =>; none: off); alone\n"
                "                     it changes the running vr's, else the new vr's\n"
                "  -h, --help         show this help\n"
                "      --version      show the version\n"
                "\n"
                "The socket is $VR_SOCKET, else $XDG_RUNTIME_DIR/vr.sock, else\n"
                "/tmp/vr-<uid>/vr.sock. See vr(1).\n");
    std::exit(0);
}

[[noreturn]] void version() {
    std::puts("vr (vorn kit) " KIT_VERSION);
    std::exit(0);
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

// A number of bytes, plain decimal digits, as vorn's --max-size takes it.
[[nodiscard]] uint64_t parse_byte_count(const char* text) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (text[0] < '0' || text[0] > '9' || *end != '\0' || errno != 0) {
        usage_error(
            ("--max-size wants a number of bytes, not '" + std::string(text) + "'").c_str());
    }
    return value;
}

// A key reference as a macro file writes it ("<F9>", or "F9" without its
// brackets), or "none": the record key, or no_record_key.
[[nodiscard]] uint16_t parse_record_key(const char* text) {
    std::string reference = text;
    if (reference == "none") {
        return no_record_key;
    }
    if (reference.empty() || reference.front() != '<' || reference.back() != '>' ||
        reference.size() < 3) {
        reference = "<" + reference + ">";
    }
    class Source final : public ByteSource {
    public:
        explicit Source(const std::string& bytes) : bytes_(bytes) {}
        bool open(const char*) override { return true; }
        int32_t read_block(const uint8_t*& block) override {
            if (given_) {
                return 0;
            }
            given_ = true;
            block = reinterpret_cast<const uint8_t*>(bytes_.data()) + 1;
            return static_cast<int32_t>(bytes_.size() - 1);
        }

    private:
        const std::string& bytes_;
        bool given_ = false;
    };
    Source source(reference);
    MacroStream in(source);
    static KeyParser parser;
    uint16_t key = 0;
    if (parser.parse_key(in, '<', key) != KeyResult::key || in.next_char() != MacroStream::end ||
        trigger_code(key) == no_record_key) {
        usage_error(("--record-key wants a key as a macro file writes it (<F9>, <Alt =>) or "
                     "none, not '" +
                     std::string(text) + "'")
                        .c_str());
    }
    return trigger_code(key);
}

// cp437 or utf-8 (utf8), as vorn's --encoding takes them.
[[nodiscard]] Options::Encoding parse_encoding(const char* text) {
    const std::string name = text;
    if (name == "cp437") {
        return Options::Encoding::cp437;
    }
    if (name == "utf-8" || name == "utf8") {
        return Options::Encoding::utf8;
    }
    usage_error(("unknown encoding '" + name + "' (cp437 or utf-8)").c_str());
}

// Only one action per run; installing options go with installing only.
void set_action(Options& options, Action action) {
    if (options.action != Action::install && options.action != action) {
        usage_error("-u, --on, --off and --record-key each stand alone");
    }
    options.action = action;
}

// What getopt_long refused, named as the user wrote it: a long option that
// takes no value but was given one (getopt_long then sets optopt to its
// value: a short option's letter, or 256 and up), a long option it does not
// know (optopt 0), or a short option letter.
[[nodiscard]] std::string refused_option(char** argv) {
    const bool long_with_value = optopt >= 256 || optopt == 'f' || optopt == 'u';
    if (optopt == 0 || long_with_value) {
        const std::string word = argv[optind - 1];
        const std::string name = word.substr(0, word.find('='));
        return (long_with_value ? "option '" + name + "' takes no value"
                                : "unknown option '" + name + "'");
    }
    return std::string("unknown option '-") + static_cast<char>(optopt) + "'";
}

[[nodiscard]] Options parse_options(int argc, char** argv) {
    enum : int {
        opt_on = 256,
        opt_off,
        opt_help,
        opt_version,
        opt_max_size,
        opt_record_key,
        opt_encoding
    };
    static const option long_options[] = {
        {"foreground", no_argument, nullptr, 'f'},
        {"size", required_argument, nullptr, 's'},
        {"load", required_argument, nullptr, 'l'},
        {"uninstall", no_argument, nullptr, 'u'},
        {"on", no_argument, nullptr, opt_on},
        {"off", no_argument, nullptr, opt_off},
        {"help", no_argument, nullptr, opt_help},
        {"version", no_argument, nullptr, opt_version},
        {"max-size", required_argument, nullptr, opt_max_size},
        {"record-key", required_argument, nullptr, opt_record_key},
        {"encoding", required_argument, nullptr, opt_encoding},
        {nullptr, 0, nullptr, 0},
    };
    Options options;
    int option;
    while ((option = getopt_long(argc, argv, ":fs:l:uh", long_options, nullptr)) != -1) {
        switch (option) {
        case 'h':
        case opt_help:
            help();
        case opt_version:
            version();
        case 'l':
            options.load_files.push_back(optarg);
            break;
        case opt_record_key:
            options.record_key = parse_record_key(optarg);
            options.record_key_given = true;
            break;
        case 'f':
            options.foreground = true;
            break;
        case opt_max_size:
            options.size_limit = parse_byte_count(optarg);
            options.load_options_given = true;
            break;
        case opt_encoding:
            options.encoding = parse_encoding(optarg);
            options.load_options_given = true;
            break;
        case 's':
            options.table_size = parse_size(optarg);
            options.size_given = true;
            break;
        case 'u':
            set_action(options, Action::uninstall);
            break;
        case opt_on:
            set_action(options, Action::expansion_on);
            break;
        case opt_off:
            set_action(options, Action::expansion_off);
            break;
        case ':':
            usage_error(optopt == 'l'              ? "option -l needs a macro file"
                        : optopt == opt_max_size   ? "option --max-size needs a number of bytes"
                        : optopt == opt_record_key ? "option --record-key needs a key or none"
                                                   : "option -s needs a table size");
        default:
            usage_error(refused_option(argv).c_str());
        }
    }
    if (optind != argc) {
        usage_error(("unexpected argument '" + std::string(argv[optind]) + "'").c_str());
    }
    const bool installing = options.foreground || options.size_given ||
                            !options.load_files.empty() || options.load_options_given;
    if (options.action != Action::install && (installing || options.record_key_given)) {
        usage_error("-u, --on and --off take no other option");
    }
    // Alone, --record-key is for the vr that runs; with the options of an
    // install, for the one that starts.
    if (options.record_key_given && !installing) {
        options.action = Action::record_key;
    }
    return options;
}

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "vr: %s\n", message.c_str());
    std::exit(1);
}

// Is process `pid` stopped (by SIGSTOP, or a debugger)?
[[nodiscard]] bool stopped(pid_t pid) {
    char state = 0;
    FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (stat != nullptr) {
        // The state follows the command's name, which ends at the last ")".
        char line[512];
        const std::size_t length = std::fread(line, 1, sizeof line - 1, stat);
        line[length] = '\0';
        const char* end = std::strrchr(line, ')');
        state = end != nullptr && end[1] == ' ' ? end[2] : 0;
        std::fclose(stat);
    }
    return state == 'T' || state == 't';
}

// What vr -u says when its request was sent and not answered in time. The
// request stays in the socket's queue, and the vr acts on it when it gets
// to it: the stop is queued, not cancelled.
[[nodiscard]] std::string not_answered(const VrConnection& connection, const std::string& path) {
    const pid_t pid = connection.server_pid();
    const std::string process = pid > 0 ? "the vr (pid " + std::to_string(pid) + ")" : "the vr";
    if (pid > 0 && stopped(pid)) {
        return process + " on socket " + path +
               " is stopped; the stop is queued and takes effect when it resumes (kill -CONT " +
               std::to_string(pid) + ")";
    }
    return process + " on socket " + path + " did not answer within " +
           std::to_string(connection.timeout_ms()) +
           " ms; the stop is queued and takes effect when it gets to it";
}

// vr -u: asks the vr on the socket to end (function 89h) and waits, within
// the client time-out, until it has removed its socket and closed the
// connection. Only a vr that answers over a socket of the user's own is
// asked; no process is signalled.
int uninstall(const std::string& path) {
    VrConnection connection(path);
    if (!connection.open()) {
        fail("not installed (socket " + path + ")");
    }
    TextBuffer nothing{};
    uint8_t request[vr_channel::request_size];
    uint8_t answer[vr_channel::answer_size];
    vr_channel::encode_request(vr_channel::fn_end, 0, nothing, request);
    const VrConnection::Exchange result =
        connection.exchange(request, sizeof request, answer, sizeof answer);
    if (result == VrConnection::Exchange::timed_out) {
        fail(not_answered(connection, path));
    }
    if (result != VrConnection::Exchange::answered ||
        vr_channel::decode_answer(answer, nothing) != 0) {
        fail("the process on socket " + path + " did not answer as vr does; nothing was ended");
    }
    if (!connection.wait_for_end()) {
        fail("the running vr did not end in time (socket " + path + ")");
    }
    std::printf("VR uninstalled, socket %s\n", path.c_str());
    return 0;
}

// vr --on, vr --off: functions 82h and 81h on the running vr.
int switch_expansion(bool on, const std::string& path) {
    SocketResident resident(path);
    const uint16_t ax = on ? enh_fn82(resident) : enh_fn81(resident);
    if (ax == enh_absent) {
        fail("not installed (socket " + path + ")");
    }
    if (ax != 0) {
        fail("the running vr did not switch expansion (socket " + path + ")");
    }
    std::printf("VR macro expansion switched %s, socket %s\n", on ? "on" : "off", path.c_str());
    return 0;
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

// The load's output, kept to be shown only when the load fails.
class CapturedConsole final : public ConsoleOut {
public:
    void write_byte(uint8_t byte) override {
        // The loader ends its lines as DOS does; standard error gets "\n".
        if (byte != '\r') {
            text_.push_back(static_cast<char>(byte));
        }
    }
    [[nodiscard]] const std::string& text() const { return text_; }

private:
    std::string text_;
};

// The record key as the user writes it: "<Alt =>", or "none".
[[nodiscard]] std::string record_key_name(uint16_t key) {
    if (key == no_record_key) {
        return "none";
    }
    CapturedConsole name;
    print_key_name(name, key);
    return name.text();
}

// vr --record-key: function 8Ch on the running vr. Every player takes the
// new key at its next key.
int change_record_key(uint16_t key, const std::string& path) {
    SocketResident resident(path);
    TextBuffer nothing{};
    const uint16_t check = enh_check(resident);
    const uint16_t ax = check == enh_signature
                            ? resident.call(vr_channel::fn_record_key, key, nothing)
                            : enh_absent;
    if (ax == enh_absent) {
        fail("not installed (socket " + path + ")");
    }
    if (ax != key) {
        fail("the running vr did not change its record key (socket " + path + ")");
    }
    if (key == no_record_key) {
        std::printf("VR recording switched off, socket %s\n", path.c_str());
    } else {
        std::printf("VR record key %s, socket %s\n", record_key_name(key).c_str(), path.c_str());
    }
    return 0;
}

// A file loaded at start that defines the record key: the definition is
// kept, but the players record with that key rather than expand it.
void warn_of_record_key(const char* file_name, const ResidentTable& table, uint16_t record_key) {
    if (record_key != no_record_key && table.macro_text(record_key) != nullptr) {
        std::fprintf(stderr,
                     "vr: warning: %s defines the record key %s; it records rather than "
                     "expands while it is the record key (vr --record-key changes it)\n",
                     file_name, record_key_name(record_key).c_str());
    }
}

// The table, reached by the load loop as the resident it loads into.
class TablePort final : public ResidentPort {
public:
    explicit TablePort(ResidentTable& table) : table_(table) {}
    [[nodiscard]] uint16_t call(uint8_t function, uint16_t cx, TextBuffer& buffer) override {
        if (!ResidentTable::handles(function)) {
            return static_cast<uint16_t>(function << 8 | 0xFF);
        }
        return table_.answer(function, cx, buffer);
    }

private:
    ResidentTable& table_;
};

// The decoding vorn would read the file with, and whether what the load
// finds is shown in UTF-8.
[[nodiscard]] FileSource::Decoding decoding_for(Options::Encoding encoding, bool locale_utf8) {
    switch (encoding) {
    case Options::Encoding::cp437:
        return FileSource::Decoding::bytes;
    case Options::Encoding::utf8:
        return FileSource::Decoding::utf8;
    case Options::Encoding::locale:
        break;
    }
    return locale_utf8 ? FileSource::Decoding::automatic : FileSource::Decoding::bytes;
}

// vr -l: the macro file goes into the table through the load loop vorn
// uses, read as vorn reads it, before anything of the socket's place is
// claimed; what the load finds goes to standard error as vorn tells it. A
// load that fails shows the load's message and ends vr unstarted.
void load_at_start(const char* file_name, const Options& options, ResidentTable& table) {
    CapturedConsole console;
    FileSource source;
    source.set_size_limit(options.size_limit);
    // As vorn reads it: UTF-8 where the locale is (recorded.mac is written so).
    const bool locale_utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    source.set_decoding(decoding_for(options.encoding, locale_utf8));
    const bool utf8_out = options.encoding == Options::Encoding::utf8 ||
                          (options.encoding == Options::Encoding::locale && locale_utf8);
    StderrDiagnostics diagnostics(utf8_out, std::string(), source.name());
    source.on_rejected([&diagnostics](Place place, char32_t c) { diagnostics.rejected(place, c); });
    source.on_read_as_bytes(
        [&diagnostics](Place place, uint8_t byte) { diagnostics.read_as_bytes(place, byte); });
    TablePort port(table);
    // The table is new and empty: nothing to reset.
    if (load_macro_file(file_name, TableStart::kept, console, source, port, &diagnostics) ==
        LoadEnd::complete) {
        return;
    }
    std::string message = console.text();
    while (!message.empty() && message.front() == '\n') {
        message.erase(0, 1);
    }
    if (!message.empty() && message.back() != '\n') {
        message.push_back('\n');
    }
    std::fputs(message.c_str(), stderr);
    // The file's message names no reason; the system's goes here, as vorn
    // gives it.
    if (source.invalid_utf8()) {
        std::fprintf(stderr, "%s\n", source.invalid_utf8_line().c_str());
    } else if (source.failure() != 0) {
        std::fprintf(stderr, "vr: %s: %s\n", source.name().c_str(), source.reason().c_str());
    }
    fail(std::string("macro file ") + file_name + " not loaded; vr not started");
}

// `used_after`: the bytes in use after each file of -l.
void announce(const Options& options, const std::vector<unsigned>& used_after,
              const std::string& path) {
    std::printf("VR installed, table size %u bytes, socket %s\n", options.table_size, path.c_str());
    for (std::size_t i = 0; i < options.load_files.size(); ++i) {
        std::printf("VR loaded %s, %u of %u bytes in use\n", options.load_files[i], used_after[i],
                    options.table_size);
    }
    std::fflush(stdout);
}

// Claims the socket's place: directory, lock and listening socket. Ends
// the program with the reason when it cannot.
[[nodiscard]] int claim_place(const std::string& path, vr_install::Place& place,
                              vr_install::FileId& bound) {
    std::string error;
    if (!vr_install::open_place(path, place, error)) {
        fail(error);
    }
    int lock_fd = -1;
    bool new_lock = false;
    switch (vr_install::take_lock(place, lock_fd, new_lock, error)) {
    case vr_install::Lock::taken:
        break;
    case vr_install::Lock::held_elsewhere:
        fail("already installed (socket " + path + "); vr -u removes it");
    case vr_install::Lock::failed:
        fail(error);
    }
    const int listen_fd = vr_install::listen_at(place, bound, error);
    if (listen_fd < 0) {
        if (new_lock) {
            vr_install::drop_new_lock(place, lock_fd);
        }
        fail(error);
    }
    // The lock stays open (and held) until the daemon ends.
    place.lock_fd = lock_fd;
    return listen_fd;
}

int install(const Options& options, const std::string& path) {
    static ResidentTable table;
    table.init(storage, options.table_size);
    // Each file on top of the ones before: a later definition of a
    // trigger replaces an earlier one.
    std::vector<unsigned> used_after;
    for (const char* file : options.load_files) {
        load_at_start(file, options, table);
        warn_of_record_key(file, table, options.record_key);
        used_after.push_back(table.used());
    }
    vr_install::Place place;
    vr_install::FileId bound{};
    const int listen_fd = claim_place(path, place, bound);
    vr_server::prepare_signals();

    if (!options.foreground) {
        // The parent tells of the install once the child serves: it has
        // listened again, so that clients see the process that serves
        // (SO_PEERCRED), not the parent, which ends. The child closing its
        // end of `serving` (or ending) is the sign.
        int serving[2];
        const pid_t child = pipe2(serving, O_CLOEXEC) == 0 ? fork() : -1;
        if (child < 0) {
            vr_install::remove_socket(place, bound);
            fail("cannot start in the background");
        }
        if (child > 0) {
            close(serving[1]);
            char nothing;
            while (read(serving[0], &nothing, 1) < 0 && errno == EINTR) {
            }
            announce(options, used_after, path);
            return 0;
        }
        close(serving[0]);
        setsid();
        listen(listen_fd, SOMAXCONN);
        close(serving[1]);
        detach_stdio();
        [[maybe_unused]] const int moved = chdir("/");
        vr_messages::use_syslog();
        vr_messages::say(LOG_INFO, "installed, table size " + std::to_string(options.table_size) +
                                       " bytes, socket " + path);
    } else {
        announce(options, used_after, path);
    }
    vr_server::serve(listen_fd, place, bound, table, options.record_key);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // The character set only: vr -l reads its file as vorn would here.
    std::setlocale(LC_CTYPE, "");
    const Options options = parse_options(argc, argv);
    // Absolute, so that the daemon finds its socket again from any directory.
    const std::string path = vr_install::absolute(vr_channel::socket_path());
    switch (options.action) {
    case Action::uninstall:
        return uninstall(path);
    case Action::expansion_on:
    case Action::expansion_off:
        return switch_expansion(options.action == Action::expansion_on, path);
    case Action::record_key:
        return change_record_key(options.record_key, path);
    case Action::install:
        break;
    }
    return install(options, path);
}
