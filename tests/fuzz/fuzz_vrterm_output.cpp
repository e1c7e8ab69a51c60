// vrterm's reading of the child's output (the cursor-key mode and the
// questions asked of the terminal) and of the terminal's answers, on
// arbitrary bytes. The first byte chooses where reads end, whether the
// terminal falls quiet after each, whether it speaks UTF-8 and whether it
// answers vrterm's own question; the second where the child's output ends
// and the terminal's input begins. Invariants:
//   - the output read in pieces leaves the same mode, puts vrterm's own
//     question at the same places and leaves the same answers owed as the
//     output read whole; vrterm's question is only ever put between the
//     output's bytes, never in place of one;
//   - after any output, a cancel and a mode change set the mode, and a
//     cursor question makes its report an answer;
//   - on the input side, answers, vrterm's own answers and keys together
//     take every byte once, in order; an answer takes at least one byte
//     and no more than there are; nothing is an answer when no question
//     was asked, and no answer is vrterm's when it asked nothing.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/host/key_decoder.h"
#include "resident/term/cursor_key_mode.h"
#include "resident/term/terminal_queries.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

std::span<const uint8_t> bytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Answers of every form the terminal gives, to compare two trackers by.
constexpr std::string_view probes[] = {
    "\033[1;5R",  "\033[?1;5;1R",     "\033[0n",        "\033[?13n",   "\033[?1;2c",
    "\033[>1;2c", "\033[8;25;80t",    "\033[1;2$y",     "\033[?1;2$y", "\033]11;rgb:0/0/0\a",
    "\033]lx\a",  "\033P1$r0m\033\\", "\033P!|0\033\\",
};

// What each probe is to `queries`; the probes pay off what they match, so
// each comparison runs on a copy.
std::string probe_all(TerminalQueries queries) {
    std::string kinds;
    for (const std::string_view probe : probes) {
        const TerminalQueries::Answer a = queries.answer_at(bytes(probe), false);
        kinds += static_cast<char>('0' + static_cast<int>(a.kind));
        kinds += std::to_string(a.length);
    }
    return kinds;
}

// The relay's passing of the output: `output` read by `queries` in pieces
// of `piece` bytes, with vrterm's question put where it is due. Returns
// the output as passed; `asked` counts vrterm's questions.
std::string pass(TerminalQueries& queries, std::string_view output, std::size_t piece,
                 std::size_t& asked) {
    const std::string_view question(
        reinterpret_cast<const char*>(TerminalQueries::own_question.data()),
        TerminalQueries::own_question.size());
    std::string passed;
    for (std::size_t at = 0; at < output.size(); at += piece) {
        std::string_view rest = output.substr(at, piece);
        for (;;) {
            const std::size_t read = queries.scan(bytes(rest));
            FUZZ_CHECK(read <= rest.size());
            passed += rest.substr(0, read);
            rest.remove_prefix(read);
            if (queries.question_due()) {
                passed += question;
                queries.asked_own_question();
                ++asked;
            } else if (rest.empty()) {
                break;
            } else {
                FUZZ_CHECK(read > 0); // no question due, so the scan went on
            }
        }
    }
    return passed;
}

// The relay's reading of the terminal: answers first, then keys.
void take(TerminalQueries& queries, KeyDecoder& decoder, std::string& pending, bool quiet,
          bool asked, bool own_asked, std::string& out) {
    using Kind = TerminalQueries::Answer::Kind;
    std::size_t at = 0;
    while (at < pending.size()) {
        const std::span<const uint8_t> input = bytes(pending).subspan(at);
        const TerminalQueries::Answer a =
            decoder.in_paste() ? TerminalQueries::Answer{} : queries.answer_at(input, !quiet);
        if (a.kind == Kind::answer || a.kind == Kind::own) {
            FUZZ_CHECK(asked);
            FUZZ_CHECK(a.kind == Kind::answer || own_asked);
            FUZZ_CHECK(a.length >= 1 && a.length <= input.size());
            FUZZ_CHECK(a.length <= TerminalQueries::longest_answer);
            out.append(pending, at, a.length);
            at += a.length;
            continue;
        }
        if (a.kind == Kind::incomplete) {
            FUZZ_CHECK(!quiet && asked);
            FUZZ_CHECK(a.length == 0);
            break;
        }
        const DecodedKey key = decoder.next(input, !quiet);
        if (key.kind == KeyKind::incomplete) {
            FUZZ_CHECK(!quiet);
            break;
        }
        FUZZ_CHECK(key.length >= 1 && key.length <= input.size());
        out.append(pending, at, key.length);
        at += key.length;
    }
    pending.erase(0, at);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const uint8_t shape = data[0];
    const std::string rest(reinterpret_cast<const char*>(data) + 2, size - 2);
    const std::size_t split = rest.size() * data[1] / 256;
    const std::string output = rest.substr(0, split);
    std::string input = rest.substr(split);
    const std::size_t read_size = 1 + (shape & 0x0F);
    const bool quiet_after_each = (shape & 0x10) != 0;
    const bool utf8 = (shape & 0x20) != 0;
    const bool own_answered = (shape & 0x40) != 0;

    // The output whole and in pieces.
    CursorKeyMode whole_mode;
    CursorKeyMode split_mode;
    TerminalQueries whole(utf8);
    TerminalQueries pieces(utf8);
    whole_mode.scan(bytes(output));
    std::size_t asked_whole = 0;
    std::size_t asked_pieces = 0;
    const std::string passed = pass(whole, output, output.size() + 1, asked_whole);
    FUZZ_CHECK(pass(pieces, output, read_size, asked_pieces) == passed);
    FUZZ_CHECK(asked_whole == asked_pieces && asked_whole <= 1);
    FUZZ_CHECK(passed.size() == output.size() + asked_whole * TerminalQueries::own_question.size());
    for (std::size_t at = 0; at < output.size(); at += read_size) {
        split_mode.scan(bytes(std::string_view(output).substr(at, read_size)));
    }
    FUZZ_CHECK(whole_mode.application() == split_mode.application());
    FUZZ_CHECK(probe_all(whole) == probe_all(pieces));

    // Whatever came before, a cancel ends it and what follows counts.
    for (const bool application : {false, true}) {
        CursorKeyMode mode = whole_mode;
        mode.scan(bytes(application ? "\030\033[?1h" : "\030\033[?1l"));
        FUZZ_CHECK(mode.application() == application);
    }
    TerminalQueries asked = whole;
    std::size_t ignored = 0;
    (void)pass(asked, "\030\033[6n", 16, ignored);
    const TerminalQueries::Answer report = asked.answer_at(bytes("\033[1;1R"), false);
    FUZZ_CHECK(report.kind == TerminalQueries::Answer::Kind::answer && report.length == 6);

    // The terminal's input, after the output or after nothing at all; the
    // terminal may have answered vrterm's question first.
    if (own_answered && asked_whole > 0) {
        input.insert(0, "\033[0n");
    }
    for (const bool after_output : {false, true}) {
        TerminalQueries queries = after_output ? whole : TerminalQueries(utf8);
        const bool any_asked = after_output && queries.waiting();
        KeyDecoder decoder;
        std::string pending;
        std::string out;
        for (std::size_t at = 0; at < input.size(); at += read_size) {
            pending.append(input, at, read_size);
            take(queries, decoder, pending, quiet_after_each, any_asked,
                 after_output && asked_whole > 0, out);
        }
        take(queries, decoder, pending, true, any_asked, after_output && asked_whole > 0, out);
        FUZZ_CHECK(pending.empty());
        FUZZ_CHECK(out == input);
    }
    return 0;
}
