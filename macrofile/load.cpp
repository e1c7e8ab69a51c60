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

// The blanks that may stand before a "<" a user meant to begin a definition.
[[nodiscard]] bool is_indent(int16_t c) {
    return c == ' ' || c == '\t';
}

// The plain words of each failed check, for standard error.
struct CheckWords {
    uint16_t source_line;
    const char* words;
};
constexpr CheckWords check_words[] = {
    {error_no_equals, "expected \"=\" after the trigger key, found"},
    {error_no_quote, "expected a double quote after \"=\", found"},
    {error_text_too_long, "macro text longer than 255 bytes"},
    {error_lone_marker, "a key with character code FFh cannot stand in a macro text"},
    {error_name_too_long, "no \">\" within 80 characters after \"<\""},
    {error_not_keypad, "unknown key name (K begins only KP, a keypad key)"},
    {error_keypad_key, "unknown keypad key"},
    {error_unknown_name, "unknown key name"},
    {error_not_alt, "unknown key name (A begins only ALT)"},
    {error_alt_character, "no Alt key for that character"},
    {error_alt_function, "unknown Alt key"},
    {error_ctrl_name, "unknown Ctrl key"},
    {error_not_shift, "unknown key name (S begins only SHIFT)"},
    {error_shift_name, "unknown Shift key"},
};

[[nodiscard]] const char* words_of(uint16_t source_line) {
    for (const CheckWords& entry : check_words) {
        if (entry.source_line == source_line) {
            return entry.words;
        }
    }
    return "definition error";
}

// How far a definition has come, for the warning when the file ends first.
enum class Stage : uint8_t { none, trigger, equals, quote, text };

// A text this long in lines or source bytes is more likely a missing quote.
constexpr uint32_t text_lines_meant = 3;
constexpr uint32_t text_bytes_meant = 255;

// Formats the refusal's words without stdio: the room left and needed.
class WordsOut final : public ConsoleOut {
public:
    void write_byte(uint8_t byte) override {
        if (length_ + 1u < sizeof text_) {
            text_[length_++] = static_cast<char>(byte);
            text_[length_] = 0;
        }
    }
    [[nodiscard]] const char* text() const { return text_; }

private:
    char text_[96] = {};
    uint16_t length_ = 0;
};

// Where a check's console output goes once the load it shows has stopped.
class MutedOut final : public ConsoleOut {
public:
    void write_byte(uint8_t) override {}
};

// A key name the user meant as Ctrl and a key, written as other programs
// write it: "CTRL A", "Ctrl F1", "C-a" (the name as the parser holds it,
// upper case).
[[nodiscard]] bool names_ctrl_wrongly(const uint8_t* name, uint16_t length) {
    static constexpr const char* ways[] = {"CTRL", "CONTROL", "CTL", "C-", "C+"};
    for (const char* way : ways) {
        uint16_t i = 0;
        while (way[i] != 0 && i < length && name[i] == static_cast<uint8_t>(way[i])) {
            ++i;
        }
        if (way[i] == 0 && i < length) {
            return true;
        }
    }
    return false;
}

// One load in progress: the file, the key parser, the resident the
// definitions go to, and the console its errors are reported on. Each step
// answers false once the load has stopped; `ended` then says how.
class Load {
public:
    Load(ByteSource& source, ConsoleOut& out, ResidentPort& port, Diagnostics* diagnostics)
        : in_(source), out_(&out), port_(port), diagnostics_(diagnostics) {}

    [[nodiscard]] LoadEnd run(const char* file_name, TableStart start);

private:
    // Is anyone told of the findings? Never in a build without them.
    [[nodiscard]] bool diagnosing() const { return kit_diagnostics && diagnostics_ != nullptr; }
    [[nodiscard]] bool load_definition();
    [[nodiscard]] bool resume();
    [[nodiscard]] bool skip_remark();
    void settle(Diagnostics::Fate fate);
    [[nodiscard]] bool install(uint16_t trigger);
    [[nodiscard]] bool read_text(TextWriter& text);
    [[nodiscard]] bool parse_key(uint8_t introducer, uint16_t& key);
    [[nodiscard]] bool append(AppendResult result);
    [[nodiscard]] int16_t next_non_white();
    [[nodiscard]] bool input_ended();
    [[nodiscard]] bool ignored_line(int16_t c);
    [[nodiscard]] bool definition_error(uint16_t source_line, const char* shown, Place place,
                                        const uint8_t* token, uint16_t token_length);
    [[nodiscard]] bool fail(const char* format, const char* words);
    void refusal_words(WordsOut& words);
    void check_text_length(Place opening, uint32_t first_taken, int16_t first_line);
    void report(Severity severity, Place place, const char* words, const uint8_t* token = nullptr,
                uint16_t token_length = 0);

    MacroStream in_;
    KeyParser parser_;
    ConsoleOut* out_;
    static MutedOut muted_;
    ResidentPort& port_;
    Diagnostics* diagnostics_;
    LoadEnd ended_ = LoadEnd::complete;
    Stage stage_ = Stage::none;
    Place key_place_{};                // where the key name under analysis begins
    Place trigger_place_{};            // where the definition's trigger name begins
    Place definition_place_{};         // its "<"
    Place quote_place_{};              // its opening quote
    bool text_references_ = false;     // the text has had a key reference
    bool at_end_ = false;              // nothing more comes from the file
    bool refusal_told_ = false;        // the resident's refusal has been reported
    int16_t found_ = MacroStream::end; // the character an error was found at
    static TextBuffer text_buffer_;
};
TextBuffer Load::text_buffer_;
MutedOut Load::muted_;

// Tells the sink where the characters read since the last time stood.
void Load::settle(Diagnostics::Fate fate) {
    if (diagnosing()) {
        diagnostics_->rejections_settled(fate);
    }
}

void Load::report(Severity severity, Place place, const char* words, const uint8_t* token,
                  uint16_t token_length) {
    if (diagnosing()) {
        diagnostics_->report(severity, place, words, token, token_length);
    }
}

// The first character that is not white space, or MacroStream::end.
int16_t Load::next_non_white() {
    int16_t c = 0;
    do {
        c = in_.next_char();
    } while (is_white(c));
    return c;
}

// Nothing more came from the file: the end of a complete load, or a read
// that failed, which is reported with the line it stopped on. A definition
// the end cuts short is dropped, as the format wants, with a warning.
bool Load::input_ended() {
    at_end_ = true;
    settle(stage_ == Stage::none ? Diagnostics::Fate::ignored_line
                                 : Diagnostics::Fate::definition_dropped);
    if (in_.read_failed()) {
        return fail("\nError reading macro file in line %d\n", "cannot read the macro file");
    }
    static constexpr const char* unfinished[] = {
        "", // Stage::none
        "the definition never completes: its key name has no \">\"",
        "the definition never completes: no \"=\" after the trigger key",
        "the definition never completes: no double quote after \"=\"",
        "the definition never completes: its text has no closing quote",
    };
    if (diagnosing() && stage_ != Stage::none) {
        // An open quote is shown where it opens.
        const Place start = stage_ == Stage::text ? quote_place_ : definition_place_;
        // The parser holds the trigger's name until a key reference of the
        // text takes its place.
        const bool named = stage_ != Stage::trigger && !text_references_;
        report(Severity::warning, start, unfinished[static_cast<uint8_t>(stage_)],
               named ? parser_.name() : nullptr, named ? parser_.name_length() : 0);
    }
    return false;
}

// Prints the definition error report, its third line showing `shown`.
bool Load::definition_error(uint16_t source_line, const char* shown, Place place,
                            const uint8_t* token, uint16_t token_length) {
    console_print(*out_, "\nMacro definition error in line %d\n", in_.line_number());
    console_print(*out_, "Caused by load source line %d\n", source_line);
    console_print(*out_, "b -> \"%s\"", shown);
    settle(Diagnostics::Fate::definition_dropped);
    if (diagnosing()) {
        const bool ctrl =
            source_line == error_unknown_name && names_ctrl_wrongly(token, token_length);
        report(Severity::error, place,
               ctrl ? "unknown key name (Ctrl is written \"^\", as in <^A> and <^F1>)"
                    : words_of(source_line),
               token, token_length);
    }
    ended_ = LoadEnd::failed;
    return false;
}

// Prints `format` with the line number and ends the load as failed.
bool Load::fail(const char* format, const char* words) {
    console_print(*out_, format, in_.line_number());
    if (diagnosing()) {
        report(Severity::error, in_.place(), words);
    }
    ended_ = LoadEnd::failed;
    return false;
}

bool Load::parse_key(uint8_t introducer, uint16_t& key) {
    key_place_ = in_.place();
    ++key_place_.column; // the name begins after its "<"
    switch (parser_.parse_key(in_, introducer, key)) {
    case KeyResult::key:
        return true;
    case KeyResult::syntax_error: {
        const uint16_t check = parser_.failed_check();
        // A name that never reached its ">" is not quoted.
        const uint16_t length =
            !diagnosing() || check == error_name_too_long ? 0 : parser_.name_length();
        return definition_error(check, parser_.rest(), key_place_, parser_.name(), length);
    }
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
    return definition_error(result == AppendResult::too_long ? error_text_too_long
                                                             : error_lone_marker,
                            "", in_.place(), nullptr, 0);
}

// The text between the quotes, up to and with its terminator.
bool Load::read_text(TextWriter& text) {
    const Place opening = in_.place();
    quote_place_ = opening;
    const uint32_t first_taken = in_.taken();
    const int16_t first_line = in_.line_number();
    bool swallowed = false; // warned of a definition taken into the text
    for (;;) {
        const int16_t c = in_.next_char();
        if (c == MacroStream::end) {
            return input_ended();
        }
        if (c == '"') {
            break;
        }
        if (diagnosing() && c == '<' && in_.place().column == 1 && !swallowed) {
            // Told where the quote opens: that is where a quote is missing.
            swallowed = true;
            WordsOut words;
            console_print(words,
                          "a quote left open? the text opened here takes in line %lu, which "
                          "begins with \"<\"",
                          static_cast<unsigned long>(in_.place().line));
            report(Severity::warning, opening, words.text());
        }
        AppendResult result;
        if (c == '\n') {
            result = text.append_byte(0x0D);
        } else if (c == '<' || c == '\\') {
            text_references_ = text_references_ || c == '<';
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
    if (diagnosing()) {
        check_text_length(opening, first_taken, first_line);
    }
    return true;
}

// A text over more lines or source bytes than a user means: most likely a
// quote left open that took in the definitions after it.
void Load::check_text_length(Place opening, uint32_t first_taken, int16_t first_line) {
    const auto lines = static_cast<uint16_t>(in_.line_number() - first_line) + 1u;
    const uint32_t bytes = in_.taken() - first_taken - 1; // without the closing quote
    if (lines > text_lines_meant) {
        report(Severity::warning, opening,
               "the text runs over more than 3 lines; a quote left open?");
    } else if (bytes > text_bytes_meant) {
        report(Severity::warning, opening,
               "the text runs over more than 255 bytes; a quote left open?");
    }
}

// The words of a refusal: the room the table has left against the room the
// definition needs, when that is why.
void Load::refusal_words(WordsOut& words) {
    const uint16_t needed = record_space(text_buffer_);
    const uint16_t size = enh_table_size(port_);
    const uint16_t used = enh_space_used(port_, text_buffer_);
    const auto left = static_cast<uint16_t>(size - used);
    if (size != enh_absent && used <= size && needed > left) {
        console_print(words, "the macro table is full: %u bytes left, %u needed",
                      static_cast<unsigned>(left), static_cast<unsigned>(needed));
    } else {
        console_put_string(words, "the resident refused the definition");
    }
}

// Hands the definition to the resident; one that held a character the file
// could not give is not installed (the source has said which).
bool Load::install(uint16_t trigger) {
    if (enh_define(port_, trigger, text_buffer_) != 0) {
        console_print(*out_, "\nVORN error in line %d\n", in_.line_number());
        // A check that goes on tells a full table once, not at each
        // definition after it.
        if (diagnosing() && !refusal_told_) {
            refusal_told_ = true;
            WordsOut words;
            refusal_words(words);
            report(Severity::error, in_.place(), words.text());
        }
        ended_ = LoadEnd::failed;
        return false;
    }
    if (diagnosing()) {
        diagnostics_->defined(trigger, trigger_place_);
    }
    return true;
}

// definition -> "<" name ">" {white} "=" {white} '"' text '"'
// (its "<" already taken), then installed.
bool Load::load_definition() {
    const uint32_t rejected = in_.rejected();
    definition_place_ = in_.place();
    stage_ = Stage::trigger;
    uint16_t trigger = 0;
    if (!parse_key('<', trigger)) {
        return false;
    }
    trigger_place_ = key_place_;
    trigger = trigger_code(trigger);
    stage_ = Stage::equals;
    int16_t c = next_non_white();
    if (c == MacroStream::end) {
        return input_ended();
    }
    if (c != '=') {
        found_ = c;
        const auto found = static_cast<uint8_t>(c);
        return definition_error(error_no_equals, parser_.rest(), in_.place(), &found, 1);
    }
    stage_ = Stage::quote;
    c = next_non_white();
    if (c == MacroStream::end) {
        return input_ended();
    }
    if (c != '"') {
        found_ = c;
        const auto found = static_cast<uint8_t>(c);
        return definition_error(error_no_quote, parser_.rest(), in_.place(), &found, 1);
    }
    stage_ = Stage::text;
    text_references_ = false;
    TextWriter text(text_buffer_);
    if (!read_text(text)) {
        return false;
    }
    stage_ = Stage::none;
    if (in_.rejected() != rejected) {
        settle(Diagnostics::Fate::definition_dropped);
        return true;
    }
    return install(trigger);
}

// A line that does not begin with "<", `c` its first character: ignored, as
// the format wants, with a warning when only blanks stand before a "<".
// False when the file ended on it.
bool Load::ignored_line(int16_t c) {
    if (diagnosing() && is_indent(c)) {
        do {
            c = in_.next_char();
        } while (is_indent(c));
        if (c == '<') {
            report(Severity::warning, in_.place(),
                   "a definition must begin in column 1; this line is ignored");
        }
        if (c == MacroStream::end) {
            return false;
        }
    }
    // An empty line ends at its own line feed.
    in_.put_back(static_cast<uint8_t>(c));
    const bool more = in_.skip_line();
    settle(Diagnostics::Fate::ignored_line);
    return more;
}

// The rest of a definition's line, a remark; false when the file ended.
bool Load::skip_remark() {
    const bool more = in_.skip_line();
    settle(Diagnostics::Fate::remark);
    return more;
}

// After an error, a check goes on at the next line (or at the "<" the
// error was found at, the next definition's), its console output ended:
// what the console shows stays what the load shows. False when the load
// stops here.
bool Load::resume() {
    if (!diagnosing() || !diagnostics_->every_error() || at_end_ || in_.read_failed()) {
        return false;
    }
    out_ = &muted_;
    stage_ = Stage::none;
    const int16_t found = found_;
    found_ = MacroStream::end;
    if (found == '<' && in_.place().column == 1) {
        in_.put_back('<');
        return true;
    }
    const bool more = in_.skip_line();
    settle(Diagnostics::Fate::definition_dropped);
    if (!more) {
        (void)input_ended();
    }
    return more;
}

// file -> {line}; line -> definition | any line not beginning with "<"
LoadEnd Load::run(const char* file_name, TableStart start) {
    // Opened before the reset: a name that cannot be opened must not cost
    // the user the table.
    if (!in_.open(file_name)) {
        console_put_string(*out_, "\nError opening macro file\n");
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
            if (!ignored_line(c)) {
                (void)input_ended();
                break;
            }
            continue;
        }
        if (!load_definition()) {
            if (!resume()) {
                break;
            }
            continue;
        }
        if (!skip_remark()) {
            (void)input_ended();
            break;
        }
    }
    return ended_;
}

} // namespace

LoadEnd load_macro_file(const char* file_name, TableStart start, ConsoleOut& out,
                        ByteSource& source, ResidentPort& port, Diagnostics* diagnostics) {
    Load load(source, out, port, diagnostics);
    return load.run(file_name, start);
}
