#include "macrofile/load.h"

#include "loader/enhancer.h"
#include "loader/record.h"
#include "macrofile/key_parser.h"
#include "macrofile/macro_stream.h"

namespace {

// White space around "=" in a definition; line feeds count here too.
[[nodiscard]] bool is_white(int16_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20;
}

// The first character that is not white space, or `ended`.
[[nodiscard]] int16_t next_non_white(MacroStream& in) {
    int16_t c = 0;
    do {
        c = in.next_char();
    } while (is_white(c));
    return c;
}

// Reports a key the text cannot hold, with the load source line of its
// kind; no key name is under analysis, so the report shows none.
[[nodiscard]] bool append(MacroStream& in, AppendResult result) {
    if (result == AppendResult::appended)
        return true;
    static const uint8_t no_name[1] = {0};
    in.b = no_name;
    in.definition_error(result == AppendResult::too_long ? error_text_too_long : error_lone_marker);
    return false;
}

// The text between the quotes, up to and with its terminator.
[[nodiscard]] bool read_text(MacroStream& in, TextWriter& text) {
    for (;;) {
        const int16_t c = in.next_char();
        if (c == MacroStream::ended)
            return false;
        if (c == '"')
            break;
        AppendResult result;
        if (c == '\n') {
            result = text.append_byte(0x0D);
        } else if (c == '<' || c == '\\') {
            uint16_t key = 0;
            if (!parse_key(in, static_cast<uint8_t>(c), key))
                return false;
            result = text.append_key(key);
        } else {
            result = text.append_key(static_cast<uint16_t>(c));
        }
        if (!append(in, result))
            return false;
    }
    text.terminate();
    return true;
}

// One definition, its "<" taken: trigger key, "=", quoted text, install.
[[nodiscard]] bool load_definition(MacroStream& in, TextBuffer& buffer) {
    uint16_t trigger = 0;
    if (!parse_key(in, '<', trigger))
        return false;
    trigger = trigger_code(trigger);
    int16_t c = next_non_white(in);
    if (c == MacroStream::ended)
        return false;
    if (c != '=') {
        in.definition_error(error_no_equals);
        return false;
    }
    c = next_non_white(in);
    if (c == MacroStream::ended)
        return false;
    if (c != '"') {
        in.definition_error(error_no_quote);
        return false;
    }
    TextWriter text(buffer);
    if (!read_text(in, text))
        return false;
    if (enh_define(in.port(), trigger, buffer) != 0) {
        in.refused();
        return false;
    }
    return true;
}

} // namespace

int load_macro_file(const char* file_name, ConsoleOut& out, ByteSource& source,
                    ResidentPort& port) {
    MacroStream in(source, out, port);
    static TextBuffer text_buffer;
    if (!in.open(file_name))
        return in.exit_status();
    for (;;) {
        const int16_t c = in.next_char();
        if (c == MacroStream::ended)
            break;
        if (c != '<') {
            // An ignored line; an empty one ends at its own line feed.
            in.put_back(static_cast<uint8_t>(c));
            if (!in.skip_line())
                break;
            continue;
        }
        if (!load_definition(in, text_buffer) || !in.skip_line())
            break;
    }
    return in.exit_status();
}
