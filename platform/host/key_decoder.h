#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The one decoder of what a terminal sends when a key is pressed: bytes in,
// PC key codes (BIOS form, scan code high, character low) out, each with the
// exact bytes it came from. fkeylabel reads its keys through it, and vrterm
// uses it to tell trigger keys from the bytes it passes through untouched.
//
// It reads UTF-8 characters, Esc and a character as Alt with that key, the
// VT100/xterm CSI and SS3 key sequences (with xterm's modifier parameter),
// the Linux console's F1 to F5, bracketed paste, and any sequence the
// terminal's description names (given at construction, tried first).

enum class KeyKind : uint8_t {
    incomplete, // the input ends inside what may be a longer sequence
    key,        // a key the PC keyboard has: `code` holds its key code
    no_key,     // a character or sequence with no PC key (passes as bytes)
    paste_mark, // the start or end mark of a bracketed paste
};

struct DecodedKey {
    KeyKind kind = KeyKind::incomplete;
    uint16_t code = 0;      // the key code, for KeyKind::key
    std::size_t length = 0; // bytes taken from the start of the input
    bool pasted = false;    // a character inside a bracketed paste
};

// A sequence from the terminal's description and the key it stands for.
struct KeySequence {
    std::string bytes;
    uint16_t code;
};

class KeyDecoder {
public:
    explicit KeyDecoder(std::vector<KeySequence> described = {});

    // Decodes the first key at the start of `input` (not empty). While
    // `more_may_come`, an input that ends inside a sequence (a lone Esc
    // among them) is incomplete: the caller waits for more bytes, and once
    // the terminal has been quiet for the escape delay asks again with
    // more_may_come false, which takes the bytes for what they are so far.
    // A non-empty input always yields a length of at least 1 otherwise.
    [[nodiscard]] DecodedKey next(std::span<const uint8_t> input, bool more_may_come);

    // Inside a bracketed paste: characters come as pasted keys and no
    // sequence but the end mark is read.
    [[nodiscard]] bool in_paste() const { return in_paste_; }

private:
    [[nodiscard]] DecodedKey escape_sequence(std::span<const uint8_t> input, bool more_may_come);
    [[nodiscard]] DecodedKey pasted_character(std::span<const uint8_t> input, bool more_may_come);

    std::vector<KeySequence> described_;
    bool in_paste_ = false;
};

// The BIOS key code of a character the terminal delivers (ASCII keys with
// their US-layout scan codes, other characters by their PC character-set
// byte with scan code 0); empty when the PC character set lacks it.
[[nodiscard]] std::optional<uint16_t> pc_key_from_char(char32_t ch);

// The BIOS key code of Alt with the key of a printable ASCII character
// (scan code, character 00h), as terminals send it: Esc, then the
// character. Empty for other characters.
[[nodiscard]] std::optional<uint16_t> pc_alt_key_from_char(char32_t ch);
