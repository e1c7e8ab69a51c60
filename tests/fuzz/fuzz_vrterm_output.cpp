// vrterm's reading of the child's output (the cursor-key mode and the
// questions asked of the terminal) and of the terminal's answers, on
// arbitrary bytes. The first byte chooses where reads end and how fast the
// clock runs; the second where the child's output ends and the terminal's
// input begins. Invariants:
//   - the output read in pieces leaves the same mode and the same answers
//     owed as the output read whole;
//   - after any output, a cancel and a mode change set the mode, and a
//     cursor question makes its report an answer;
//   - on the input side, answers and keys together take every byte once,
//     in order; an answer takes at least one byte and no more than there
//     are; nothing is an answer when no question was asked.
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

// What each probe is to `queries` at `now_ms`; the probes pay off what
// they match, so each comparison runs on a copy.
std::string probe_all(TerminalQueries queries, int64_t now_ms) {
    std::string kinds;
    for (const std::string_view probe : probes) {
        const TerminalQueries::Answer a = queries.answer_at(bytes(probe), false, now_ms);
        kinds += static_cast<char>('0' + static_cast<int>(a.kind));
        kinds += std::to_string(a.length);
    }
    return kinds;
}

// The relay's reading of the terminal: answers first, then keys.
void take(TerminalQueries& queries, KeyDecoder& decoder, std::string& pending, bool quiet,
          int64_t now_ms, bool asked, std::string& out) {
    std::size_t at = 0;
    while (at < pending.size()) {
        const std::span<const uint8_t> input = bytes(pending).subspan(at);
        const TerminalQueries::Answer a = decoder.in_paste()
                                              ? TerminalQueries::Answer{}
                                              : queries.answer_at(input, !quiet, now_ms);
        if (a.kind == TerminalQueries::Answer::Kind::incomplete) {
            FUZZ_CHECK(!quiet && asked);
            FUZZ_CHECK(a.length == 0);
            break;
        }
        if (a.kind == TerminalQueries::Answer::Kind::answer) {
            FUZZ_CHECK(asked);
            FUZZ_CHECK(a.length >= 1 && a.length <= input.size());
            FUZZ_CHECK(a.length <= TerminalQueries::longest_answer);
            out.append(pending, at, a.length);
            at += a.length;
            continue;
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
    const std::string input = rest.substr(split);
    const std::size_t read_size = 1 + (shape & 0x0F);
    const bool quiet_after_each = (shape & 0x10) != 0;
    const int64_t tick_ms = (shape >> 5) * 500;

    // The output whole and in pieces, on one clock.
    CursorKeyMode whole_mode;
    CursorKeyMode split_mode;
    TerminalQueries whole;
    TerminalQueries pieces;
    whole_mode.scan(bytes(output));
    whole.scan(bytes(output), 0);
    for (std::size_t at = 0; at < output.size(); at += read_size) {
        const std::string_view piece = std::string_view(output).substr(at, read_size);
        split_mode.scan(bytes(piece));
        pieces.scan(bytes(piece), 0);
    }
    FUZZ_CHECK(whole_mode.application() == split_mode.application());
    FUZZ_CHECK(probe_all(whole, 1) == probe_all(pieces, 1));

    // Whatever came before, a cancel ends it and what follows counts.
    for (const bool application : {false, true}) {
        CursorKeyMode mode = whole_mode;
        mode.scan(bytes(application ? "\030\033[?1h" : "\030\033[?1l"));
        FUZZ_CHECK(mode.application() == application);
    }
    TerminalQueries asked = whole;
    asked.scan(bytes("\030\033[6n"), 0);
    const TerminalQueries::Answer report = asked.answer_at(bytes("\033[1;1R"), false, 1);
    FUZZ_CHECK(report.kind == TerminalQueries::Answer::Kind::answer && report.length == 6);

    // The terminal's input, after the output or after nothing at all.
    for (const bool after_output : {false, true}) {
        TerminalQueries queries = after_output ? whole : TerminalQueries{};
        const bool any_asked = after_output && queries.waiting(0);
        KeyDecoder decoder;
        std::string pending;
        std::string out;
        int64_t now_ms = 0;
        for (std::size_t at = 0; at < input.size(); at += read_size) {
            pending.append(input, at, read_size);
            take(queries, decoder, pending, quiet_after_each, now_ms, any_asked, out);
            now_ms += tick_ms;
        }
        take(queries, decoder, pending, true, now_ms, any_asked, out);
        FUZZ_CHECK(pending.empty());
        FUZZ_CHECK(out == input);
    }
    return 0;
}
