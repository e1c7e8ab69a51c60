#include "loader/save.h"

#include "enhancer/console_output.h"
#include "enhancer/enhancer.h"
#include "enhancer/record.h"
#include "keys/key_codes.h"
#include "lister/key_names.h"
#include "macrofile/key_parser.h"
#include "macrofile/macro_stream.h"

namespace {

// A key reference as text, built in place; the longest is "<" 79 ">".
class Reference final : public ConsoleOut {
public:
    void write_byte(uint8_t byte) override {
        if (length_ < sizeof text_) {
            text_[length_++] = byte;
        }
    }
    void clear() { length_ = 0; }
    [[nodiscard]] const uint8_t* text() const { return text_; }
    [[nodiscard]] uint16_t length() const { return length_; }

private:
    uint8_t text_[96] = {};
    uint16_t length_ = 0;
};

// The reference's bytes after its "<", as the key parser reads them.
class ReferenceSource final : public ByteSource {
public:
    explicit ReferenceSource(const Reference& reference) : reference_(reference) {}
    bool open(const char*) override { return true; }
    int32_t read_block(const uint8_t*& block) override {
        if (given_ || reference_.length() < 2) {
            return 0;
        }
        given_ = true;
        block = reference_.text() + 1;
        return reference_.length() - 1;
    }

private:
    const Reference& reference_;
    bool given_ = false;
};

// The key the parser reads from `reference`, whole; false when it reads
// none, or reads more than the one reference.
[[nodiscard]] bool reads_as(const Reference& reference, uint16_t& key) {
    ReferenceSource source(reference);
    MacroStream in(source);
    static KeyParser parser;
    if (parser.parse_key(in, '<', key) != KeyResult::key) {
        return false;
    }
    return in.next_char() == MacroStream::end;
}

// A reference made of `first` (0 for none) and `c` between "<" and ">".
void write_form(Reference& reference, uint8_t first, uint8_t c) {
    reference.clear();
    reference.write_byte('<');
    if (first != 0) {
        reference.write_byte(first);
    }
    reference.write_byte(c);
    reference.write_byte('>');
}

// The F rule takes any one character after F: scan code (c + 0Ah) mod 100h,
// no character. It writes a key that has no name.
void write_f_form(Reference& reference, uint8_t scan) {
    write_form(reference, 'F', static_cast<uint8_t>(scan - 0x0A));
}

// A reference that reads back as a key passing `same`, tried in turn: the
// listing's name; for a key with a character, the character alone and
// after "^"; for one without, the F rule. False when none does.
template <typename Same> bool find_reference(Reference& reference, uint16_t key, Same same) {
    reference.clear();
    print_key_name(reference, key);
    uint16_t read = 0;
    if (reads_as(reference, read) && same(read)) {
        return true;
    }
    const uint8_t c = char_of(key);
    if (c == 0) {
        write_f_form(reference, scan_of(key));
        return reads_as(reference, read) && same(read);
    }
    write_form(reference, 0, c);
    if (reads_as(reference, read) && same(read)) {
        return true;
    }
    write_form(reference, '^', static_cast<uint8_t>(c + 0x40));
    return reads_as(reference, read) && same(read);
}

void put_reference(ConsoleOut& out, const Reference& reference) {
    for (uint16_t i = 0; i < reference.length(); ++i) {
        out.write_byte(reference.text()[i]);
    }
}

// One byte of a text that stands for a character.
void save_character(ConsoleOut& out, uint8_t c) {
    if (c == '"' || c == '<' || c == '\\') {
        console_put_char(out, '\\');
        console_put_char(out, c);
        return;
    }
    if (c == 0x0D) {
        console_put_string(out, "\\r");
        return;
    }
    if (c >= 0x20 && c != 0x7F) {
        console_put_char(out, c);
        return;
    }
    // A control byte by its Ctrl name, which any scan code of it reads back as.
    Reference reference;
    if (find_reference(reference, c == 0x7F ? key_ctrl_backspace : c,
                       [c](uint16_t read) { return char_of(read) == c; })) {
        put_reference(out, reference);
        return;
    }
    // A backslash gives the character after it as it is.
    console_put_char(out, '\\');
    out.write_byte(c);
}

// One key without a character: a scan-code pair.
void save_pair(ConsoleOut& out, uint8_t scan) {
    Reference reference;
    const uint16_t key = key_code(scan);
    if (!find_reference(reference, key, [key](uint16_t read) { return read == key; })) {
        write_f_form(reference, scan);
    }
    put_reference(out, reference);
}

} // namespace

bool save_macro_record(ConsoleOut& out, uint16_t trigger, const TextBuffer& text) {
    Reference reference;
    if (!find_reference(reference, trigger,
                        [trigger](uint16_t read) { return trigger_code(read) == trigger; })) {
        return false;
    }
    put_reference(out, reference);
    console_put_string(out, "=\"");
    TextReader reader(text);
    TextElement element{};
    while (reader.next(element)) {
        if (element.size == 2 || element.key == 0) {
            save_pair(out, scan_of(element.key));
        } else {
            save_character(out, char_of(element.key));
        }
    }
    console_put_string(out, "\"\n");
    return true;
}

uint16_t save_macro_table(ConsoleOut& out, ResidentPort& port) {
    static TextBuffer text;
    uint16_t left_out = 0;
    for (uint16_t number = 0; number != 0xFFFF; ++number) {
        const uint16_t trigger = enh_fetch(port, number, text);
        if (trigger == enh_no_record) {
            break;
        }
        if (!save_macro_record(out, trigger, text)) {
            ++left_out;
        }
    }
    return left_out;
}
