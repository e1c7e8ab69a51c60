#include "loader/vorn.h"

#include "enhancer/console_output.h"
#include "enhancer/enhancer.h"
#include "lister/listing.h"
#include "macrofile/load.h"

namespace {

constexpr const char* banner = "VORN  Keyboard enhancer  version 1.03  (nonresident portion)\n";
constexpr const char* maker_notice = "Portable edition for DOS and Linux, written from scratch.\n";

// The M option: "/" or "-" and M in either case, nothing more.
enum class Word : uint8_t { file_name, m_option, bad_option };

[[nodiscard]] Word classify(const char* word, ByteSource& files) {
    // A path such as /home/me/keys.mac, where the platform has them; "/M",
    // "/X" and the like keep their meaning.
    if (word[0] == '/' && word[1] != 0 && word[2] != 0 && files.names_file(word)) {
        return Word::file_name;
    }
    if (word[0] != '/' && word[0] != '-') {
        return Word::file_name;
    }
    if (word[1] == 0 || word[2] != 0) {
        return Word::bad_option;
    }
    char letter = word[1];
    if (letter >= 'a' && letter <= 'z') {
        letter = static_cast<char>(letter - 'a' + 'A');
    }
    return letter == 'M' ? Word::m_option : Word::bad_option;
}

// How the command line ends the run: with the listing (after a complete
// load, or with no argument), or with the status of a message already
// printed.
enum class Ending : uint8_t { listing, status_0, status_1 };

// Every message path of the command line ends with status 0.
[[nodiscard]] Ending message(ConsoleOut& console, const char* text) {
    console_put_string(console, text);
    return Ending::status_0;
}

// The arguments, argv[1] to argv[argc - 1]: checked, then the load they ask for.
[[nodiscard]] Ending load_from_command_line(int argc, const char* const* argv, ConsoleOut& console,
                                            ByteSource& macro_file, ResidentPort& resident,
                                            Diagnostics* diagnostics) {
    int16_t m_options = 0;
    const char* file_name = nullptr;
    if (argc > 3) {
        const Ending ending = message(console, "\nInvalid number of parameters.\n");
        if (kit_diagnostics && diagnostics != nullptr) {
            diagnostics->command_line_refused(nullptr);
        }
        return ending;
    }
    for (int i = 1; i < argc; ++i) {
        switch (classify(argv[i], macro_file)) {
        case Word::bad_option: {
            const Ending ending = message(console, "\nInvalid parameter.\n");
            if (kit_diagnostics && diagnostics != nullptr) {
                diagnostics->command_line_refused(argv[i]);
            }
            return ending;
        }
        case Word::m_option:
            ++m_options;
            break;
        case Word::file_name:
            file_name = argv[i];
            break;
        }
    }
    if (file_name == nullptr) {
        return message(console, "\nNo file specified for load.\n");
    }
    const TableStart start = m_options == 0 ? TableStart::emptied : TableStart::kept;
    const LoadEnd end =
        load_macro_file(file_name, start, console, macro_file, resident, diagnostics);
    return end == LoadEnd::complete ? Ending::listing : Ending::status_1;
}

} // namespace

int vorn_main(int argc, const char* const* argv, ConsoleOut& console, ByteSource& macro_file,
              ResidentPort& resident, Diagnostics* diagnostics) {
    if (enh_table_size(resident) == enh_absent) {
        console_put_string(console, "\nVR.COM has not been installed.\n");
        if (kit_diagnostics && diagnostics != nullptr) {
            diagnostics->no_resident();
        }
        return 0;
    }
    console_put_string(console, banner);
    console_put_string(console, maker_notice);
    const Ending ending =
        argc <= 1 ? Ending::listing
                  : load_from_command_line(argc, argv, console, macro_file, resident, diagnostics);
    switch (ending) {
    case Ending::listing:
        list_macro_table(console, resident);
        return 0;
    case Ending::status_0:
        return 0;
    case Ending::status_1:
        break;
    }
    return 1;
}
