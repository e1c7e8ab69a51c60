// The terminal key decoder on arbitrary bytes, delivered as a terminal
// would: the first byte chooses where reads end and after which reads the
// terminal falls quiet (the escape delay passes). Invariants: a quiet
// terminal never leaves an input incomplete, every key takes at least one
// byte and no more than there are, and the keys' bytes put together are
// the input exactly (nothing lost, nothing doubled), so that vrterm passes
// every byte it does not expand; inside a paste every key is one character.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/host/key_decoder.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

// A description with sequences that overlap the built-in ones and each other.
std::vector<KeySequence> description() {
    return {{"\033Oa", 0x8D00}, {"\033[1~", 0x4700}, {"\033[1~x", 0x3C00}, {"\033[[A", 0x3B00}};
}

void take(KeyDecoder& decoder, std::string& pending, bool quiet, std::string& out) {
    std::size_t at = 0;
    while (at < pending.size()) {
        const std::span<const uint8_t> input(reinterpret_cast<const uint8_t*>(pending.data()) + at,
                                             pending.size() - at);
        const DecodedKey key = decoder.next(input, !quiet);
        if (key.kind == KeyKind::incomplete) {
            FUZZ_CHECK(!quiet);
            FUZZ_CHECK(key.length == 0);
            break;
        }
        FUZZ_CHECK(key.length >= 1 && key.length <= input.size());
        // Inside a paste every key is one character, never a sequence.
        FUZZ_CHECK(!key.pasted || key.length <= 4);
        out.append(pending, at, key.length);
        at += key.length;
    }
    pending.erase(0, at);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const uint8_t shape = data[0];
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t read_size = 1 + (shape & 0x0F);
    const bool quiet_after_each = (shape & 0x10) != 0;
    for (bool described : {false, true}) {
        KeyDecoder decoder(described ? description() : std::vector<KeySequence>{});
        std::string pending;
        std::string out;
        for (std::size_t at = 0; at < input.size(); at += read_size) {
            pending.append(input, at, read_size);
            take(decoder, pending, quiet_after_each, out);
        }
        take(decoder, pending, true, out);
        FUZZ_CHECK(pending.empty());
        FUZZ_CHECK(out == input);
    }
    return 0;
}
