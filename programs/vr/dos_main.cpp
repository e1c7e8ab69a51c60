// The transient part of VR.COM: reads the command line (the record key of
// /R: through the macro file's own key parser), refuses a second
// installation, uninstalls with /U, switches expansion with /ON and /OFF,
// and hands over to the resident part.
// It lies behind the resident part in memory and is given up when VR.COM
// stays resident.
#include <cstdint>

#include "enhancer/enhancer.h"
#include "macrofile/key_parser.h"
#include "macrofile/macro_stream.h"
#include "platform/byte_source.h"
#include "platform/dos/command_line.h"
#include "platform/dos/dos.h"
#include "resident/dos/vr_resident.h"

namespace {

[[nodiscard]] char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr uint16_t default_table_size = 4096;
constexpr uint8_t keyboard_interrupt = 0x16;

// The interrupts the resident part takes over, in the order of
// vr_old_vectors, with its handler for each.
struct Hook {
    uint8_t interrupt;
    const uint8_t* handler;
};
const Hook hooks[] = {
    {keyboard_interrupt, vr_isr}, {0x09, vr_int09}, {0x08, vr_int08}, {0x1b, vr_int1b}};
constexpr uint8_t stack_pattern = 0xa5;

enum class Action : uint8_t { install, uninstall, switch_on, switch_off };

struct Options {
    Action action = Action::install;
    bool valid = true;
    bool sized = false;
    bool keyed = false;
    uint32_t table_size = default_table_size;
    uint16_t record_key = 0;
};

// The text of a /R: word as the key parser reads it after its introducer.
class WordSource final : public ByteSource {
public:
    explicit WordSource(const char* text) : text_(text) {}
    bool open(const char*) override { return true; }
    int32_t read_block(const uint8_t*& block) override {
        int32_t length = 0;
        while (text_[length] != 0) {
            ++length;
        }
        block = reinterpret_cast<const uint8_t*>(text_);
        text_ += length;
        return length;
    }

private:
    const char* text_;
};

// The key of /R:KEY, written as in a macro file: "<F6>", or the name alone
// ("F6", "ALT=") since DOS takes "<" and ">" on a command line for
// redirections, or an escape ("\t"); false when it is none, or more than
// one.
[[nodiscard]] bool parse_record_key(const char* text, uint16_t& key) {
    static char name[CommandLine::max_words * 2 + 2];
    const uint8_t introducer = text[0] == '\\' ? '\\' : '<';
    text += text[0] == '<' || text[0] == '\\' ? 1 : 0;
    uint16_t length = 0;
    for (; text[length] != 0 && length + 2u < sizeof name; ++length) {
        name[length] = text[length];
    }
    // The name alone gets its closing ">".
    if (introducer == '<' && (length == 0 || name[length - 1] != '>')) {
        name[length++] = '>';
    }
    name[length] = 0;
    WordSource source(name);
    MacroStream in(source);
    static KeyParser parser;
    return parser.parse_key(in, introducer, key) == KeyResult::key &&
           in.next_char() == MacroStream::end;
}

// The largest table that still fits in the resident part's segment.
[[nodiscard]] uint32_t max_table_size() {
    uint32_t room = 0x10000 - reinterpret_cast<uintptr_t>(__resident_end);
    return room < 65534 ? room : 65534;
}

// The largest table that fits in the memory block DOS gave VR.COM, which
// may be smaller than the segment (the word at PSP offset 2 is the segment
// just past the block).
[[nodiscard]] uint32_t memory_table_size() {
    constexpr uint16_t block_end_at = 2;
    const uint16_t psp = dos::own_segment();
    const uint32_t paragraphs = static_cast<uint16_t>(dos::peek_word(psp, block_end_at) - psp);
    const uint32_t block = paragraphs >= 0x1000 ? 0x10000 : paragraphs * 16;
    const uint32_t resident = reinterpret_cast<uintptr_t>(__resident_end);
    const uint32_t room = block > resident ? block - resident : 0;
    const uint32_t segment_room = max_table_size();
    return room < segment_room ? room : segment_room;
}

[[nodiscard]] bool is_word(const char* word, const char* upper_word) {
    for (; *upper_word != 0; ++word, ++upper_word) {
        if (upper(*word) != *upper_word) {
            return false;
        }
    }
    return *word == 0;
}

// A decimal number of 1 to 5 digits, or 0 when the text is not one.
[[nodiscard]] uint32_t parse_number(const char* text) {
    uint32_t value = 0;
    uint8_t digits = 0;
    for (; *text != 0; ++text, ++digits) {
        if (*text < '0' || *text > '9' || digits == 5) {
            return 0;
        }
        value = value * 10 + static_cast<uint32_t>(*text - '0');
    }
    return value;
}

// One action at most; /S:n goes only with the installation.
[[nodiscard]] Options parse_options(const CommandLine& line) {
    Options options;
    bool acted = false;
    for (int i = 1; i < line.argc(); ++i) {
        const char* word = line.argv()[i];
        Action action = Action::install;
        if ((word[0] != '/' && word[0] != '-') || word[1] == 0) {
            options.valid = false;
            continue;
        }
        if (upper(word[1]) == 'S' && word[2] == ':') {
            options.table_size = parse_number(word + 3);
            options.sized = true;
            options.valid =
                options.valid && options.table_size >= 1 && options.table_size <= max_table_size();
            continue;
        }
        if (upper(word[1]) == 'R' && word[2] == ':') {
            options.valid =
                options.valid && !options.keyed && parse_record_key(word + 3, options.record_key);
            options.keyed = true;
            continue;
        }
        if (is_word(word + 1, "U")) {
            action = Action::uninstall;
        } else if (is_word(word + 1, "ON")) {
            action = Action::switch_on;
        } else if (is_word(word + 1, "OFF")) {
            action = Action::switch_off;
        } else {
            options.valid = false;
        }
        options.valid = options.valid && !acted;
        acted = true;
        options.action = action;
    }
    options.valid =
        options.valid && !((options.sized || options.keyed) && options.action != Action::install);
    return options;
}

// Interrupt 16h with AH = `function`, AL = FFh; AX comes back.
uint16_t call_resident(uint8_t function) {
    auto ax = static_cast<uint16_t>(function << 8 | 0xff);
    asm volatile("pushw %%ds\n\t"
                 "pushw %%es\n\t"
                 "pushl %%ebp\n\t"
                 "int $0x16\n\t"
                 "popl %%ebp\n\t"
                 "popw %%es\n\t"
                 "popw %%ds"
                 : "+a"(ax)
                 :
                 : "bx", "cx", "dx", "si", "di", "memory", "cc");
    return ax;
}

// Function 87h: does a resident enhancer answer?
[[nodiscard]] bool resident_answers() {
    return call_resident(enh_fn_check) == enh_signature;
}

// Is the interrupt 16h handler now in force a copy of this VR.COM?
[[nodiscard]] bool vector_is_ours(dos::FarPointer vector) {
    if (vector.offset != reinterpret_cast<uintptr_t>(vr_isr)) {
        return false;
    }
    for (uint16_t i = 0; vr_marker[i] != 0; ++i) {
        uint16_t at = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(vr_marker) + i);
        if (dos::peek_byte(vector.segment, at) != static_cast<uint8_t>(vr_marker[i])) {
            return false;
        }
    }
    return true;
}

// Do the other interrupts VR.COM took still lead to it in `segment`?
[[nodiscard]] bool others_are_ours(uint16_t segment) {
    for (const Hook& hook : hooks) {
        const dos::FarPointer vector = dos::get_vector(hook.interrupt);
        if (vector.segment != segment ||
            vector.offset != reinterpret_cast<uintptr_t>(hook.handler)) {
            return false;
        }
    }
    return true;
}

[[nodiscard]] int uninstall() {
    if (!resident_answers()) {
        dos::print("VR.COM is not installed.\r\n");
        return 1;
    }
    dos::FarPointer current = dos::get_vector(keyboard_interrupt);
    if (!vector_is_ours(current)) {
        dos::print("VR.COM cannot be uninstalled: another program has taken interrupt 16h "
                   "after it. Remove that program first.\r\n");
        return 1;
    }
    if (!others_are_ours(current.segment)) {
        dos::print("VR.COM cannot be uninstalled: another program has taken interrupt 8, 9 or 1Bh "
                   "after it. Remove that program first.\r\n");
        return 1;
    }
    auto old_at = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(vr_old_vectors));
    for (const Hook& hook : hooks) {
        dos::set_vector(hook.interrupt,
                        {dos::peek_word(current.segment, old_at),
                         dos::peek_word(current.segment, static_cast<uint16_t>(old_at + 2))});
        old_at = static_cast<uint16_t>(old_at + 4);
    }
    dos::free_block(current.segment);
    dos::print("VR.COM uninstalled.\r\n");
    return 0;
}

// /ON and /OFF: functions 82h and 81h of the installed copy.
[[nodiscard]] int switch_expansion(bool on) {
    if (!resident_answers()) {
        dos::print("VR.COM is not installed.\r\n");
        return 1;
    }
    (void)call_resident(on ? enh_fn_82 : enh_fn_81);
    dos::print(on ? "VR.COM: macros switched on.\r\n"
                  : "VR.COM: macros switched off; trigger keys type themselves.\r\n");
    return 0;
}

// Starts the table right behind the resident part, points the interrupts at
// their handlers and stays resident with the resident part and the table.
// Nothing is written into the table before DOS has kept its memory, so the
// transient part it covers runs to the end.
[[noreturn]] void go_resident(uint32_t table_size) {
    vr_table.init(__resident_end, static_cast<uint16_t>(table_size));
    for (const Hook& hook : hooks) {
        dos::set_vector(
            hook.interrupt,
            {static_cast<uint16_t>(reinterpret_cast<uintptr_t>(hook.handler)), dos::own_segment()});
    }
    const uint32_t resident_bytes = reinterpret_cast<uintptr_t>(__resident_end) + table_size;
    const auto paragraphs = static_cast<uint16_t>((resident_bytes + 15) / 16);
    asm volatile("int $0x21" : : "a"(uint16_t{0x3100}), "d"(paragraphs) : "memory");
    __builtin_unreachable();
}

// The environment copy is of no use to a resident program.
void free_environment() {
    constexpr uint16_t environment_at = 0x2c;
    uint16_t psp = dos::own_segment();
    uint16_t environment = dos::peek_word(psp, environment_at);
    if (environment != 0) {
        dos::free_block(environment);
        dos::poke_word(psp, environment_at, 0);
    }
}

[[nodiscard]] int install(uint32_t table_size, uint16_t record_key) {
    if (resident_answers()) {
        dos::print("VR.COM is already installed.\r\n");
        return 1;
    }
    const uint32_t room = memory_table_size();
    if (table_size > room) {
        dos::print("VR.COM: not enough memory for a table of ");
        dos::print_number(table_size);
        dos::print(" bytes; at most ");
        dos::print_number(room);
        dos::print(" bytes fit.\r\n");
        return 1;
    }
    uint16_t* old = vr_old_vectors;
    for (const Hook& hook : hooks) {
        const dos::FarPointer vector = dos::get_vector(hook.interrupt);
        *old++ = vector.offset;
        *old++ = vector.segment;
    }
    dos::print("VR.COM installed, table size ");
    dos::print_number(table_size);
    dos::print(" bytes.\r\n");
    if (record_key != 0) {
        vr_record_key = record_key;
    }
    free_environment();
    // The resident stack is filled with a pattern that shows how deep it is
    // used.
    for (uint8_t* at = vr_guard; at != vr_stack_top; ++at) {
        *at = stack_pattern;
    }
    go_resident(table_size);
}

void usage() {
    dos::print("usage: VR [/S:size] [/R:key]   installs, with a table of size bytes (1 to ");
    dos::print_number(max_table_size());
    dos::print(", default 4096);\r\n"
               "                      press a trigger key and its macro is typed;\r\n"
               "                      the record key (default Alt-=, or key as in a macro\r\n"
               "                      file: F10, ALT=) records one: press it, the trigger,\r\n"
               "                      the keys, and the record key again\r\n"
               "       VR /OFF        switches the macros off: trigger keys type themselves\r\n"
               "       VR /ON         switches them on again\r\n"
               "       VR /U          uninstalls\r\n");
}

} // namespace

extern "C" int dos_main() {
    const CommandLine line("VR");
    Options options = parse_options(line);
    if (!options.valid) {
        usage();
        return 2;
    }
    switch (options.action) {
    case Action::uninstall:
        return uninstall();
    case Action::switch_on:
    case Action::switch_off:
        return switch_expansion(options.action == Action::switch_on);
    case Action::install:
        break;
    }
    return install(options.table_size, options.record_key);
}
