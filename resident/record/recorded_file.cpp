/*
 * Stores a macro recorded at the keyboard. store_recording defines it in the resident through
 * enh_define, then append_recording writes its definition line to the file that recorded_file_path
 * picks from the environment. Saving makes the config directory and its parent when they are
 * missing, checks that the directory is the user's own, opens the file through safe_path, and
 * writes the line with save_macro_record through a StdoutConsole on that descriptor. Failures come
 * back as words, not codes. The other helpers turn keys, characters and keysyms into the text
 * those words quote.
 */
#include "resident/record/recorded_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "enhancer/enhancer.h"
#include "lister/key_names.h"
#include "loader/save.h"
#include "platform/host/console_stdout.h"
#include "platform/host/safe_path.h"

namespace {

class StringOut final : public ConsoleOut {
public:
    void write_byte(uint8_t byte) override { text.push_back(static_cast<char>(byte)); }
    std::string text;
};

[[nodiscard]] const char* absolute_env(const char* name) {
    const char* value = std::getenv(name);
    // A relative or empty value counts as unset, so a path is only ever built on an absolute
    // directory.
    return value != nullptr && value[0] == '/' ? value : nullptr;
}

// Makes `directory` (0700) when it is missing; its parent must exist.
// Whatever keeps it from being made shows when it is looked at.
void make_directory(const std::string& directory) {
    (void)mkdir(directory.c_str(), 0700);
}

// What keeps `directory` from holding the recordings: it must be a
// directory of the user's own. Empty when nothing does.
[[nodiscard]] std::string directory_problem(const std::string& directory) {
    struct stat info {};
    if (stat(directory.c_str(), &info) != 0) {
        return directory + ": " + std::strerror(errno);
    }
    if (!S_ISDIR(info.st_mode)) {
        return directory + " is not a directory";
    }
    if (info.st_uid != geteuid()) {
        return directory + " is not owned by you";
    }
    return "";
}

} // namespace

std::string recorded_file_path() {
    // A relative XDG_CONFIG_HOME falls through to HOME. With neither set, the empty result makes
    // append_recording refuse.
    if (const char* config = absolute_env("XDG_CONFIG_HOME")) {
        return std::string(config) + "/vorn/recorded.mac";
    }
    if (const char* home = absolute_env("HOME")) {
        return std::string(home) + "/.config/vorn/recorded.mac";
    }
    return "";
}

std::string append_recording(const std::string& path, uint16_t trigger, const TextBuffer& text,
                             bool utf8) {
    if (path.empty()) {
        return "neither XDG_CONFIG_HOME nor HOME names a directory";
    }
    // With HOME=/home/u the directory is /home/u/.config/vorn. mkdir makes one level only, so the
    // next call first makes /home/u/.config, and only then is vorn itself made.
    const std::string directory = path.substr(0, path.rfind('/'));
    make_directory(directory.substr(0, directory.rfind('/')));
    make_directory(directory);
    // mkdir errors are ignored. This check reports whatever left the directory unusable, including
    // an existing directory owned by another user.
    if (std::string problem = directory_problem(directory); !problem.empty()) {
        return problem;
    }
    const safe_path::Opened opened = safe_path::open_own_file_for_append(path, 0600);
    if (!opened.refusal.empty()) {
        return opened.shown + " " + opened.refusal;
    }
    if (opened.fd < 0) {
        return path + ": " + std::strerror(opened.error);
    }
    const int fd = opened.fd;
    int failure = 0;
    {
        StdoutConsole out(fd);
        out.set_utf8(utf8);
        // A false answer means the macro file syntax cannot name this trigger.
        if (!save_macro_record(out, trigger, text)) {
            close(fd);
            return "no macro file can name the trigger " + key_display(trigger);
        }
        out.flush();
        failure = out.failure();
    }
    // A close error counts only when the writes succeeded, so the earlier failure is the one
    // reported.
    if (close(fd) != 0 && failure == 0) {
        failure = errno;
    }
    return failure == 0 ? "" : path + ": " + std::strerror(failure);
}

bool locale_is_utf8() {
    // The first variable that is set and non-empty decides alone: LC_ALL=C with LANG=en_US.UTF-8
    // answers false.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') {
            std::string text = value;
            for (char& c : text) {
                c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
            }
            return text.find("utf-8") != std::string::npos ||
                   text.find("utf8") != std::string::npos;
        }
    }
    return false;
}

std::string character_display(char32_t code) {
    std::string utf8;
    // Encodes by range. U+4E2D lies in 800h..FFFFh, so it becomes three bytes: E4 B8 AD.
    if (code < 0x80) {
        utf8 += static_cast<char>(code);
    } else if (code < 0x800) {
        utf8 += static_cast<char>(0xC0 | code >> 6);
        utf8 += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        utf8 += static_cast<char>(0xE0 | code >> 12);
        utf8 += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        utf8 += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        utf8 += static_cast<char>(0xF0 | code >> 18);
        utf8 += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        utf8 += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        utf8 += static_cast<char>(0x80 | (code & 0x3F));
    }
    char number[16];
    std::snprintf(number, sizeof number, "U+%04X", static_cast<unsigned>(code));
    return "\"" + utf8 + "\" (" + number + ")";
}

Recorder::Step record_stroke(Recorder& recorder, const StrokeKey& key) {
    return key.kind == StrokeKey::Kind::key ? recorder.key(key.key)
                                            : recorder.character_without_byte();
}

std::string unrecordable_because(const StrokeKey& key, uint32_t keysym) {
    if (key.kind != StrokeKey::Kind::character_without_byte) {
        return "a key the PC keyboard does not have";
    }
    // Unicode keysyms carry their code point below 01000000h.
    const char32_t code = (keysym & 0xFF000000U) == 0x01000000U ? keysym & 0xFFFFFFU : keysym;
    return character_display(code) + ", which has no code page 437 byte";
}

std::string key_display(uint16_t key) {
    StringOut out;
    print_key_name(out, key);
    return out.text;
}

StoredRecording store_recording(ResidentPort& resident, uint16_t trigger, const TextBuffer& text,
                                bool utf8) {
    StoredRecording stored;
    TextBuffer copy = text;
    const std::string name = key_display(trigger);
    stored.defined = enh_define(resident, trigger, copy) == 0;
    const std::string path = recorded_file_path();
    // The file is written even when the resident refused the definition, and `words` reports the
    // two outcomes separately.
    const std::string problem = append_recording(path, trigger, text, utf8);
    stored.saved = problem.empty();
    stored.words = stored.defined ? "recorded " + name : "vr did not take the recording of " + name;
    stored.words += stored.saved ? ", saved in " + path : "; not saved: " + problem;
    return stored;
}
