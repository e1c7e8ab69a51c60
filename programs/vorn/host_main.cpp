// vorn on Linux: the portable loader with standard output, the file
// system and the vr daemon as its platform, and three words of its own:
// --help, --version and --check FILE.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "enhancer/enhancer.h"
#include "loader/vorn.h"
#include "platform/host/console_stdout.h"
#include "platform/host/file_source.h"
#include "platform/host/resident_client.h"
#include "platform/host/vr_channel.h"
#include "resident/table.h"

#ifndef KIT_VERSION
#define KIT_VERSION "1.0.0"
#endif

namespace {

constexpr const char* usage =
    "Usage: vorn                 list the macro table of the resident enhancer (vr)\n"
    "       vorn FILE [/M]       load the macro file FILE, then list the table\n"
    "       vorn --check FILE    show what loading FILE would print; the table stays\n"
    "       vorn --help          show this help\n"
    "       vorn --version       show the version\n"
    "\n"
    "The table is emptied before a load unless /M (or /m, -M, -m) is given.\n"
    "A FILE that begins with \"/\" must exist and be longer than two characters;\n"
    "any other word that begins with \"/\" or \"-\" is an option.\n"
    "Exit status: 1 after a load error, else 0.\n";

// The table size vr installs when it is given none.
constexpr uint16_t default_table_size = 4096;

// The stand-in resident's own table, held in this process: a load into it
// shows what a load would do without touching the installed table.
class MemoryResident final : public ResidentPort {
public:
    explicit MemoryResident(uint16_t size) { table_.init(storage_, size); }

    uint16_t call(uint8_t function, uint16_t cx, TextBuffer& buffer) override {
        if (!ResidentTable::handles(function)) {
            return static_cast<uint16_t>(function << 8 | 0xFF);
        }
        return table_.answer(function, cx, buffer);
    }

private:
    static uint8_t storage_[0xFFFE];
    ResidentTable table_;
};
uint8_t MemoryResident::storage_[0xFFFE];

// vorn --check FILE: the load of FILE into an empty table of the installed
// resident's size (or vr's default size when none is installed). The
// installed resident is asked only for its table size.
int check(const char* program, const char* file_name, StdoutConsole& console, FileSource& file,
          ResidentPort& installed) {
    const uint16_t installed_size = enh_table_size(installed);
    static MemoryResident resident(installed_size == enh_absent ? default_table_size
                                                                : installed_size);
    const char* const words[] = {program, file_name};
    return vorn_main(2, words, console, file, resident);
}

// Writes `text` to standard output as it is; false when it cannot.
bool write_text(StdoutConsole& console, const char* text) {
    for (; *text != 0; ++text) {
        console.write_byte(static_cast<uint8_t>(*text));
    }
    console.flush();
    return console.failure() == 0;
}

// The run proper: a listing, a load or a check. Returns the exit status.
int run(int argc, char** argv, StdoutConsole& console, FileSource& file) {
    SocketResident resident(vr_channel::socket_path());
    if (argc == 3 && std::strcmp(argv[1], "--check") == 0) {
        return check(argv[0], argv[2], console, file, resident);
    }
    return vorn_main(argc, argv, console, file, resident);
}

} // namespace

int main(int argc, char** argv) {
    StdoutConsole console;
    FileSource file;
    int status = 0;
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        (void)write_text(console, usage);
    } else if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        (void)write_text(console, "vorn " KIT_VERSION "\n");
    } else {
        status = run(argc, argv, console, file);
    }
    console.flush();
    // The file's message went to standard output; the reason goes here.
    if (file.failure() != 0) {
        std::fprintf(stderr, "vorn: %s: %s\n", file.name().c_str(), std::strerror(file.failure()));
    }
    if (console.failure() != 0) {
        std::fprintf(stderr, "vorn: cannot write to standard output: %s\n",
                     std::strerror(console.failure()));
        return 1;
    }
    return status;
}
