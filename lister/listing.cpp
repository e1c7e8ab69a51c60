#include "lister/listing.h"

#include "enhancer/console_output.h"
#include "enhancer/enhancer.h"
#include "enhancer/record.h"
#include "keys/key_codes.h"
#include "lister/key_names.h"

namespace {

// Escapes for the control bytes that have a letter of their own.
struct Escape {
    uint8_t byte;
    const char* written;
};
constexpr Escape escapes[] = {
    {0x0A, "\\n"}, //
    {0x09, "\\t"}, //
    {0x08, "\\b"}, //
    {0x0D, "\\r"}, //
    {0x0C, "\\f"},
};

// The byte 7Fh is listed as "^Backspace", never as itself.

void print_control_byte(ConsoleOut& out, uint8_t byte) {
    for (const Escape& escape : escapes) {
        if (escape.byte == byte) {
            console_put_string(out, escape.written);
            return;
        }
    }
    print_key_name(out, byte == 0x7F ? key_ctrl_backspace : byte);
}

// One element of a text in macro file syntax.
void print_element(ConsoleOut& out, const TextElement& element) {
    if (element.size == 2 || element.key == 0) {
        print_key_name(out, element.key); // a key without a character
        return;
    }
    const auto byte = static_cast<uint8_t>(element.key);
    if (byte == '\\') {
        console_put_string(out, "\\\\");
    } else if (byte == '"') {
        console_put_string(out, "\\\"");
    } else if (byte < 0x20 || byte == 0x7F) {
        print_control_byte(out, byte);
    } else {
        console_put_char(out, byte);
    }
}

// Prints one record's line.
void print_record(ConsoleOut& out, uint16_t trigger, const TextBuffer& text) {
    console_put_char(out, '\n');
    print_key_name(out, trigger);
    console_put_string(out, " = \"");
    TextReader reader(text);
    TextElement element{};
    while (reader.next(element)) {
        print_element(out, element);
    }
    console_put_char(out, '"');
}

} // namespace

void list_macro_table(ConsoleOut& out, ResidentPort& port) {
    static TextBuffer text;
    uint16_t counted = 0;
    const uint16_t table_size = enh_table_size(port);
    for (uint16_t number = 0;; ++number) {
        const uint16_t trigger = enh_fetch(port, number, text);
        if (trigger == enh_no_record) {
            break;
        }
        print_record(out, trigger, text);
        counted = static_cast<uint16_t>(counted + record_space(text));
        if (number == 0xFFFF) {
            break; // the record numbers are spent: a resident that never says FFFEh
        }
    }
    console_print(out, "\n\nVORN macro table size = %5u bytes\n",
                  static_cast<unsigned>(table_size));
    console_print(out, "      Remaining space = %5u bytes\n",
                  static_cast<unsigned>(static_cast<uint16_t>(table_size - counted)));
}
