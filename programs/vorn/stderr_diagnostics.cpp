#include "programs/vorn/stderr_diagnostics.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

#include "keys/cp437.h"
#include "lister/key_names.h"

namespace {

// The bytes a ConsoleOut is given, kept as a string.
class StringOut final : public ConsoleOut {
public:
    void write_byte(uint8_t byte) override { text.push_back(static_cast<char>(byte)); }
    std::string text;
};

// A key's name as the listing spells it, without its "<" and ">".
std::string key_name(uint16_t key) {
    StringOut out;
    print_key_name(out, key);
    return out.text.substr(1, out.text.size() - 2);
}

std::string utf8_of(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

} // namespace

// A token's PC bytes as the terminal shows them: control bytes as \xNN, a
// quote and a backslash escaped, the upper half as UTF-8 where the
// terminal is UTF-8.
static std::string shown(const uint8_t* token, uint16_t length, bool utf8) {
    std::string out;
    for (uint16_t i = 0; i < length; ++i) {
        const uint8_t c = token[i];
        if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x80 && utf8) {
            out += utf8_of(cp437_to_unicode(c));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void StderrDiagnostics::line(Severity severity, Place place, const std::string& words,
                             const std::string& token) {
    const bool error = severity == Severity::error;
    ++(error ? errors_ : warnings_);
    // A place before the first character of its line is shown as column 1.
    const unsigned column = place.column == 0 ? 1u : place.column;
    std::string text = file_ + ":" + std::to_string(place.line) + ":" + std::to_string(column) +
                       ": " + (error ? "error: " : "warning: ") + words;
    if (!token.empty()) {
        text += " \"" + token + "\"";
    }
    std::fprintf(stderr, "%s\n", text.c_str());
}

void StderrDiagnostics::report(Severity severity, Place place, const char* words,
                               const uint8_t* token, uint16_t token_length) {
    line(severity, place, words, shown(token, token_length, utf8_));
}

// A trigger by its name, or by its code where it has none.
static std::string trigger_name(uint16_t trigger) {
    std::string name = key_name(trigger);
    if (name.empty()) {
        char code[16];
        std::snprintf(code, sizeof code, "key %04Xh", static_cast<unsigned>(trigger));
        name = code;
    }
    return name;
}

void StderrDiagnostics::defined(uint16_t trigger, Place place) {
    const auto [first, added] = first_line_.emplace(trigger, place.line);
    if (!added) {
        line(Severity::warning, place,
             "trigger defined twice, first on line " + std::to_string(first->second) +
                 "; the later one holds",
             trigger_name(trigger));
    }
    last_place_[trigger] = place;
    if (!key_can_be_typed(trigger)) {
        line(Severity::warning, place, "no keyboard can type this trigger", trigger_name(trigger));
    }
}

void StderrDiagnostics::warn_of_record_key(uint16_t key) {
    const auto defined = last_place_.find(key);
    if (key != 0 && defined != last_place_.end()) {
        line(Severity::warning, defined->second,
             "this trigger is the record key: the players record a macro with it rather than "
             "expand it (vr --record-key changes it); the definition is kept",
             trigger_name(key));
    }
}

// Said only where there is no socket at all: where one is there but not
// used (not the user's own, a lost connection), the client has said why.
void StderrDiagnostics::no_resident() {
    const std::size_t slash = socket_path_.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : socket_path_.substr(0, slash);
    struct stat info {};
    const bool no_socket = lstat(socket_path_.c_str(), &info) != 0 && errno == ENOENT;
    const bool plain_directory = lstat(directory.c_str(), &info) != 0 || S_ISDIR(info.st_mode);
    if (no_socket && plain_directory) {
        std::fprintf(stderr, "vorn: no resident enhancer: no socket at %s; `vr` starts one\n",
                     socket_path_.c_str());
    }
}

// Standard output keeps the DOS message; this says which word, and where
// the words are told.
void StderrDiagnostics::command_line_refused(const char* word) {
    if (word == nullptr) {
        std::fputs("vorn: too many words: a file and /M at most\n", stderr);
    } else if (word[0] == '/' && word[1] != 0 && word[2] != 0) {
        std::fprintf(stderr, "vorn: %s: neither an option nor a file\n", word);
    } else {
        std::fprintf(stderr, "vorn: unknown option '%s' (only /M)\n", word);
    }
    std::fputs("Try 'vorn --help' for more information.\n", stderr);
}

void StderrDiagnostics::rejected(Place place, char32_t character) {
    rejections_.emplace_back(place, character);
}

// Each character the file could not give, in words that say what became
// of the definition: one that held it is not installed; after its text, in
// the remark, it takes nothing from it; a line the load ignores is not
// worth a word.
void StderrDiagnostics::rejections_settled(Fate fate) {
    for (const auto& [place, character] : rejections_) {
        if (fate == Fate::ignored_line) {
            break;
        }
        const bool dropped = fate == Fate::definition_dropped;
        const Severity severity = dropped ? Severity::error : Severity::warning;
        const std::string outcome =
            dropped ? "; the definition is not installed"
                    : " in the remark after the text; the definition is installed";
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(character));
        if (unicode_to_cp437(character)) {
            // The glyph of a line feed, carriage return or end mark.
            line(severity, place,
                 std::string(code) +
                     " stands for a control byte a macro file cannot hold as a character" + outcome,
                 std::string());
            continue;
        }
        line(severity, place, std::string("no code page 437 character for ") + code + outcome,
             utf8_ ? utf8_of(character) : std::string());
    }
    rejections_.clear();
}

void StderrDiagnostics::read_as_bytes(Place place, uint8_t byte) {
    char words[128];
    std::snprintf(words, sizeof words,
                  "byte %02Xh is not UTF-8: the whole file is read as code page 437",
                  static_cast<unsigned>(byte));
    line(Severity::warning, place, words, std::string());
}
