#include "macrofile/load.h"

#include "enhancer/console_output.h"
#include "enhancer/enhancer.h"
#include "enhancer/record.h"
#include "macrofile/key_parser.h"
#include "macrofile/macro_stream.h"

namespace {

// White space around "=" in a definition; line feeds count here too.
[[nodiscard]] bool is_white(int16_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20;
}

// One load in progress: the file, the key parser, the resident the
// definitions go to, and the console its errors are reported on. Each step
// answers false once the load has stopped; `ended` then says how.
class Load {
public:
    Load(ByteSource& source, ConsoleOut& out, ResidentPort& port)
        : in_(source), out_(out), port_(port) {}

    [[nodiscard]] LoadEnd run(const char* file_name, TableStart start);

private:
    [[nodiscard]] bool load_definition();
    [[nodiscard]] bool read_text(TextWriter& text);
    [[nodiscard]] bool parse_key(uint8_t introducer, uint16_t& key);
    [[nodiscard]] bool append(AppendResult result);
    [[nodiscard]] int16_t next_non_white();
    [[nodiscard]] bool input_ended();
    [[nodiscard]] bool definition_error(uint16_t source_line, const char* shown);
    [[nodiscard]] bool fail(const char* format);

    MacroStream in_;
    KeyParser parser_;
    ConsoleOut& out_;
    ResidentPort& port_;
    LoadEnd ended_ = LoadEnd::complete;
    static TextBuffer text_buffer_;
};
TextBuffer Load::text_buffer_;

// The first character that is not white space, or MacroStream::end.
int16_t Load::next_non_white() {
    int16_t c = 0;
    do {
        c = in_.next_char();
    } while (is_white(c));
    return c;
}

// Nothing more came from the file: the end of a complete load, or a read
// that failed, which is reported with the line it stopped on.
bool Load::input_ended() {
    if (in_.read_failed()) {
        return fail("\nError reading macro file in line %d\n");
    }
    return false;
}

// Prints the definition error report, its third line showing `shown`.
bool Load::definition_error(uint16_t source_line, const char* shown) {
    console_print(out_, "\nMacro definition error in line %d\n", in_.line_number());
    console_print(out_, "Caused by load source line %d\n", source_line);
    console_print(out_, "b -> \"%s\"", shown);
    ended_ = LoadEnd::failed;
    return false;
}

// Prints `format` with the line number and ends the load as failed.
bool Load::fail(const char* format) {
    console_print(out_, format, in_.line_number());
    ended_ = LoadEnd::failed;
    return false;
}

bool Load::parse_key(uint8_t introducer, uint16_t& key) {
    switch (parser_.parse_key(in_, introducer, key)) {
    case KeyResult::key:
        return true;
    case KeyResult::syntax_error:
        return definition_error(parser_.failed_check(), parser_.rest());
    case KeyResult::end_of_input:
        break;
    }
    return input_ended();
}

// Reports a key the text cannot hold, with the load source line of its
// kind; no key name is under analysis, so the report shows none.
bool Load::append(AppendResult result) {
    if (result == AppendResult::appended) {
        return true;
    }
    return definition_error(
        result == AppendResult::too_long ? error_text_too_long : error_lone_marker, "");
}

// The text between the quotes, up to and with its terminator.
bool Load::read_text(TextWriter& text) {
    for (;;) {
        const int16_t c = in_.next_char();
        if (c == MacroStream::end) {
            return input_ended();
        }
        if (c == '"') {
            break;
        }
        AppendResult result;
        if (c == '\n') {
            result = text.append_byte(0x0D);
        } else if (c == '<' || c == '\\') {
            uint16_t key = 0;
            if (!parse_key(static_cast<uint8_t>(c), key)) {
                return false;
            }
            result = text.append_key(key);
        } else {
            result = text.append_key(static_cast<uint16_t>(c));
        }
        if (!append(result)) {
            return false;
        }
    }
    text.terminate();
    return true;
}

// definition -> "<" name ">" {white} "=" {white} '"' text '"'
// (its "<" already taken), then installed.
bool Load::load_definition() {
    uint16_t trigger = 0;
    if (!parse_key('<', trigger)) {
        return false;
    }
    trigger = trigger_code(trigger);
    int16_t c = next_non_white();
    if (c == MacroStream::end) {
        return input_ended();
    }
    if (c != '=') {
        return definition_error(error_no_equals, parser_.rest());
    }
    c = next_non_white();
    if (c == MacroStream::end) {
        return input_ended();
    }
    if (c != '"') {
        return definition_error(error_no_quote, parser_.rest());
    }
    TextWriter text(text_buffer_);
    if (!read_text(text)) {
        return false;
    }
    if (enh_define(port_, trigger, text_buffer_) != 0) {
        return fail("\nVORN error in line %d\n");
    }
    return true;
}

// file -> {line}; line -> definition | any line not beginning with "<"
LoadEnd Load::run(const char* file_name, TableStart start) {
    // Opened before the reset: a name that cannot be opened must not cost
    // the user the table.
    if (!in_.open(file_name)) {
        console_put_string(out_, "\nError opening macro file\n");
        return LoadEnd::failed;
    }
    if (start == TableStart::emptied) {
        enh_reset(port_);
    }
    for (;;) {
        const int16_t c = in_.next_char();
        if (c == MacroStream::end) {
            (void)input_ended();
            break;
        }
        if (c != '<') {
            // An ignored line; an empty one ends at its own line feed.
            in_.put_back(static_cast<uint8_t>(c));
        } else if (!load_definition()) {
            break;
        }
        if (!in_.skip_line()) {
            (void)input_ended();
            break;
        }
    }
    return ended_;
}

} // namespace

LoadEnd load_macro_file(const char* file_name, TableStart start, ConsoleOut& out,
                        ByteSource& source, ResidentPort& port) {
    Load load(source, out, port);
    return load.run(file_name, start);
}
