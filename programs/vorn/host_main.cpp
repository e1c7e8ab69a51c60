// vorn on Linux: the portable loader with standard output, the file
// system and the vr daemon as its platform, and words of its own: --help,
// --version, --check FILE, --save FILE, --encoding=... and --max-size=....
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "channel/vr_channel.h"
#include "channel/vr_client.h"
#include "enhancer/enhancer.h"
#include "loader/save.h"
#include "loader/vorn.h"
#include "platform/host/console_stdout.h"
#include "platform/host/file_source.h"
#include "platform/host/safe_path.h"
#include "programs/vorn/stderr_diagnostics.h"
#include "resident/record/recorder.h"
#include "resident/table.h"

namespace {

constexpr const char* usage =
    "Usage: vorn                 list the macro table of the resident enhancer (vr)\n"
    "       vorn FILE [/M]       load the macro file FILE, then list the table\n"
    "       vorn --check FILE    show what loading FILE would print, tell every\n"
    "                            error in it and warn of what a load would let\n"
    "                            pass; the table stays\n"
    "       vorn --save FILE     replace FILE (a file of your own) with the table,\n"
    "                            as a macro file that loads back to the same table\n"
    "       vorn --help          show this help\n"
    "       vorn --version       show the version\n"
    "Options, before the rest:\n"
    "       --encoding=cp437|utf-8  how macro files are read and the listing is\n"
    "                            written (default: UTF-8 where the locale is)\n"
    "       --max-size=BYTES     refuse a macro file over BYTES (default 16777216)\n"
    "\n"
    "The table is emptied before a load unless /M (or /m, -M, -m) is given.\n"
    "A FILE that begins with \"/\" must exist and be longer than two characters;\n"
    "any other word that begins with \"/\" or \"-\" is an option.\n"
    "Errors and warnings go to standard error as FILE:LINE:COLUMN: ...\n"
    "Exit status: 1 after a load error, else 0; --check: 1 on an error,\n"
    "2 on warnings only, else 0.\n";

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

// What the options before the command line ask for.
struct Settings {
    enum class Encoding : uint8_t { locale, cp437, utf8 } encoding = Encoding::locale;
    uint64_t size_limit = FileSource::default_size_limit;
    bool locale_utf8 = false;

    // The listing and saved files in UTF-8?
    [[nodiscard]] bool utf8_out() const {
        return encoding == Encoding::utf8 || (encoding == Encoding::locale && locale_utf8);
    }
    [[nodiscard]] FileSource::Decoding decoding() const {
        switch (encoding) {
        case Encoding::cp437:
            return FileSource::Decoding::bytes;
        case Encoding::utf8:
            return FileSource::Decoding::utf8;
        case Encoding::locale:
            break;
        }
        return locale_utf8 ? FileSource::Decoding::automatic : FileSource::Decoding::bytes;
    }
};

// Takes the options out of argv; false, after a message, on a bad one.
bool take_options(std::vector<char*>& words, Settings& settings) {
    std::vector<char*> rest;
    for (char* word : words) {
        if (std::strncmp(word, "--encoding=", 11) == 0) {
            const char* name = word + 11;
            if (std::strcmp(name, "cp437") == 0) {
                settings.encoding = Settings::Encoding::cp437;
            } else if (std::strcmp(name, "utf-8") == 0 || std::strcmp(name, "utf8") == 0) {
                settings.encoding = Settings::Encoding::utf8;
            } else {
                std::fprintf(stderr, "vorn: unknown encoding \"%s\" (cp437 or utf-8)\n", name);
                return false;
            }
        } else if (std::strncmp(word, "--max-size=", 11) == 0) {
            char* end = nullptr;
            errno = 0;
            const unsigned long long bytes = std::strtoull(word + 11, &end, 10);
            if (word[11] == 0 || *end != 0 || errno != 0 || word[11] == '-') {
                std::fprintf(stderr, "vorn: --max-size wants a number of bytes, not \"%s\"\n",
                             word + 11);
                return false;
            }
            settings.size_limit = bytes;
        } else {
            rest.push_back(word);
        }
    }
    words = rest;
    return true;
}

// The record key of the vr that answers, else the one vr starts with.
[[nodiscard]] uint16_t record_key_of(ResidentPort& resident) {
    if (enh_check(resident) != enh_signature) {
        return default_record_key;
    }
    TextBuffer nothing{};
    const uint16_t key =
        resident.call(vr_channel::fn_record_key, vr_channel::record_key_asked, nothing);
    return key == static_cast<uint16_t>(vr_channel::fn_record_key << 8 | 0xFF) ? default_record_key
                                                                               : key;
}

// vorn --check FILE: the load of FILE into an empty table of the installed
// resident's size (or vr's default size when none is installed). The
// installed resident is asked only for its table size. 1 on an error, 2 on
// warnings only, else 0.
int check(const char* program, const char* file_name, StdoutConsole& console, FileSource& file,
          ResidentPort& installed, StderrDiagnostics& diagnostics) {
    const uint16_t installed_size = enh_table_size(installed);
    static MemoryResident resident(installed_size == enh_absent ? default_table_size
                                                                : installed_size);
    const char* const words[] = {program, file_name};
    diagnostics.set_every_error(true);
    const int status = vorn_main(2, words, console, file, resident, &diagnostics);
    diagnostics.warn_of_record_key(record_key_of(installed));
    if (status != 0 || diagnostics.errors() != 0) {
        return 1;
    }
    return diagnostics.warnings() != 0 ? 2 : 0;
}

// vorn --save FILE: the installed table as a macro file. FILE is replaced
// whole, and only a regular file of the user's own, reached without a link
// another user could have planted (safe_path); a FIFO or device is refused
// before anything is written.
int save(const char* file_name, const Settings& settings, ResidentPort& resident,
         StderrDiagnostics& diagnostics) {
    if (enh_table_size(resident) == enh_absent) {
        diagnostics.no_resident();
        return 1;
    }
    safe_path::Replacement file;
    if (!file.begin(file_name)) {
        if (!file.refusal().empty()) {
            const bool said = file.refusal().find("; not ") != std::string::npos;
            std::fprintf(stderr, "vorn: %s %s%s\n", file.shown().c_str(), file.refusal().c_str(),
                         said ? "" : "; not saving to it");
        } else {
            std::fprintf(stderr, "vorn: %s: %s\n", file.shown().c_str(),
                         std::strerror(file.error()));
        }
        return 1;
    }
    uint16_t left_out = 0;
    int failure = 0;
    {
        StdoutConsole out(file.fd());
        out.set_utf8(settings.utf8_out());
        left_out = save_macro_table(out, resident);
        out.flush();
        failure = out.failure();
    }
    if (failure == 0 && !file.commit()) {
        failure = file.error();
    }
    if (failure != 0) {
        std::fprintf(stderr, "vorn: %s: %s\n", file_name, std::strerror(failure));
        return 1;
    }
    if (left_out != 0) {
        std::fprintf(stderr, "vorn: %s: %u macros left out: no macro file names their trigger\n",
                     file_name, static_cast<unsigned>(left_out));
        return 1;
    }
    return 0;
}

// Writes `text` to standard output as it is; false when it cannot.
bool write_text(StdoutConsole& console, const char* text) {
    for (; *text != 0; ++text) {
        console.write_byte(static_cast<uint8_t>(*text));
    }
    console.flush();
    return console.failure() == 0;
}

// The run proper: a listing, a load, a check or a save. Returns the exit
// status.
int run(std::vector<char*>& words, const Settings& settings, StdoutConsole& console,
        FileSource& file) {
    const std::string socket_path = vr_channel::socket_path();
    SocketResident resident(socket_path);
    StderrDiagnostics diagnostics(settings.utf8_out(), socket_path, file.name());
    file.set_size_limit(settings.size_limit);
    file.set_decoding(settings.decoding());
    file.on_rejected([&diagnostics](Place place, char32_t c) { diagnostics.rejected(place, c); });
    file.on_read_as_bytes(
        [&diagnostics](Place place, uint8_t byte) { diagnostics.read_as_bytes(place, byte); });
    const auto argc = static_cast<int>(words.size());
    if (argc == 3 && std::strcmp(words[1], "--save") == 0) {
        return save(words[2], settings, resident, diagnostics);
    }
    if (argc == 3 && std::strcmp(words[1], "--check") == 0) {
        return check(words[0], words[2], console, file, resident, diagnostics);
    }
    const int status = vorn_main(argc, words.data(), console, file, resident, &diagnostics);
    // Asked once the load and its listing are done, and only of a load
    // that defined something.
    if (diagnostics.any_defined()) {
        diagnostics.warn_of_record_key(record_key_of(resident));
    }
    // A character the file could not give dropped its definition.
    return status == 0 && diagnostics.errors() != 0 ? 1 : status;
}

} // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    Settings settings;
    settings.locale_utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    std::vector<char*> words(argv, argv + argc);
    if (!take_options(words, settings)) {
        return 1;
    }
    StdoutConsole console;
    console.set_utf8(settings.utf8_out());
    FileSource file;
    int status = 0;
    if (words.size() == 2 && std::strcmp(words[1], "--help") == 0) {
        (void)write_text(console, usage);
    } else if (words.size() == 2 && std::strcmp(words[1], "--version") == 0) {
        (void)write_text(console, "vorn " KIT_VERSION "\n");
    } else {
        status = run(words, settings, console, file);
    }
    console.finish();
    // The file's message went to standard output; the reason goes here.
    if (file.invalid_utf8()) {
        std::fprintf(stderr, "%s\n", file.invalid_utf8_line().c_str());
    } else if (file.failure() != 0) {
        std::fprintf(stderr, "vorn: %s: %s\n", file.name().c_str(), file.reason().c_str());
    }
    if (console.failure() != 0) {
        std::fprintf(stderr, "vorn: cannot write to standard output: %s\n",
                     std::strerror(console.failure()));
        return 1;
    }
    return status;
}
