#include "platform/host/key_decoder.h"

#include <array>
#include <string_view>

#include "keys/cp437.h"
#include "keys/key_codes.h"

namespace {

constexpr uint8_t esc = 0x1B;
// A sequence longer than this is no key sequence a terminal sends.
constexpr std::size_t longest_sequence = 32;
constexpr std::string_view paste_start = "\033[200~";
constexpr std::string_view paste_end = "\033[201~";

// Key codes of the characters 00h to 7Fh as a US keyboard types them: scan
// code high, character low. Control characters are Ctrl and a letter, except
// those with keys of their own (Backspace, Tab, Return, Esc); DEL is the
// Backspace key of most terminals.
// clang-format off
constexpr std::array<uint16_t, 128> ascii_keys = {
    0x0300, 0x1E01, 0x3002, 0x2E03, 0x2004, 0x1205, 0x2106, 0x2207, // 00h
    0x0E08, 0x0F09, 0x1C0A, 0x250B, 0x260C, 0x1C0D, 0x310E, 0x180F, // 08h
    0x1910, 0x1011, 0x1312, 0x1F13, 0x1414, 0x1615, 0x2F16, 0x1117, // 10h
    0x2D18, 0x1519, 0x2C1A, 0x011B, 0x2B1C, 0x1B1D, 0x071E, 0x0C1F, // 18h
    0x3920, 0x0221, 0x2822, 0x0423, 0x0524, 0x0625, 0x0826, 0x2827, // 20h
    0x0A28, 0x0B29, 0x092A, 0x0D2B, 0x332C, 0x0C2D, 0x342E, 0x352F, // 28h
    0x0B30, 0x0231, 0x0332, 0x0433, 0x0534, 0x0635, 0x0736, 0x0837, // 30h
    0x0938, 0x0A39, 0x273A, 0x273B, 0x333C, 0x0D3D, 0x343E, 0x353F, // 38h
    0x0340, 0x1E41, 0x3042, 0x2E43, 0x2044, 0x1245, 0x2146, 0x2247, // 40h
    0x2348, 0x1749, 0x244A, 0x254B, 0x264C, 0x324D, 0x314E, 0x184F, // 48h
    0x1950, 0x1051, 0x1352, 0x1F53, 0x1454, 0x1655, 0x2F56, 0x1157, // 50h
    0x2D58, 0x1559, 0x2C5A, 0x1A5B, 0x2B5C, 0x1B5D, 0x075E, 0x0C5F, // 58h
    0x2960, 0x1E61, 0x3062, 0x2E63, 0x2064, 0x1265, 0x2166, 0x2267, // 60h
    0x2368, 0x1769, 0x246A, 0x256B, 0x266C, 0x326D, 0x316E, 0x186F, // 68h
    0x1970, 0x1071, 0x1372, 0x1F73, 0x1474, 0x1675, 0x2F76, 0x1177, // 70h
    0x2D78, 0x1579, 0x2C7A, 0x1A7B, 0x2B7C, 0x1B7D, 0x297E, 0x0E08, // 78h
};
// clang-format on

// The scan codes a key without a character gives alone and with Shift,
// Ctrl or Alt (0: the PC keyboard has no such key). Shift with a grey
// cursor key gives the key itself, as on the PC.
struct ModifiedScans {
    uint8_t plain, shift, ctrl, alt;
};

// clang-format off
enum NamedKey : uint8_t {
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
    up, down, right, left, home, end, page_up, page_down, insert, del, begin,
    named_key_count
};
// clang-format on

// ORDER: by NamedKey.
constexpr ModifiedScans named_scans[named_key_count] = {
    {0x3B, 0x54, 0x5E, 0x68}, {0x3C, 0x55, 0x5F, 0x69}, {0x3D, 0x56, 0x60, 0x6A},
    {0x3E, 0x57, 0x61, 0x6B}, {0x3F, 0x58, 0x62, 0x6C}, {0x40, 0x59, 0x63, 0x6D},
    {0x41, 0x5A, 0x64, 0x6E}, {0x42, 0x5B, 0x65, 0x6F}, {0x43, 0x5C, 0x66, 0x70},
    {0x44, 0x5D, 0x67, 0x71}, {0x85, 0x87, 0x89, 0x8B}, {0x86, 0x88, 0x8A, 0x8C},
    {0x48, 0x48, 0x8D, 0x98}, {0x50, 0x50, 0x91, 0xA0}, {0x4D, 0x4D, 0x74, 0x9D},
    {0x4B, 0x4B, 0x73, 0x9B}, {0x47, 0x47, 0x77, 0x97}, {0x4F, 0x4F, 0x75, 0x9F},
    {0x49, 0x49, 0x84, 0x99}, {0x51, 0x51, 0x76, 0xA1}, {0x52, 0x52, 0x92, 0xA2},
    {0x53, 0x53, 0x93, 0xA3}, {0x4C, 0x4C, 0x8F, 0x00},
};

// The table against the shared key-code vocabulary (keys/key_codes.h).
constexpr bool function_keys_agree() {
    for (uint8_t n = 1; n <= function_keys; ++n) {
        const ModifiedScans& s = named_scans[f1 + n - 1];
        if (s.plain != function_scan(scan_f1, n) || s.shift != function_scan(scan_shift_f1, n) ||
            s.ctrl != function_scan(scan_ctrl_f1, n) || s.alt != function_scan(scan_alt_f1, n)) {
            return false;
        }
    }
    return true;
}
static_assert(function_keys_agree(), "F1 to F10 in every family");
static_assert(named_scans[up].plain == scan_of(key_up) &&
                  named_scans[down].plain == scan_of(key_down) &&
                  named_scans[right].plain == scan_of(key_right) &&
                  named_scans[left].plain == scan_of(key_left) &&
                  named_scans[home].plain == scan_of(key_home) &&
                  named_scans[end].plain == scan_of(key_end) &&
                  named_scans[page_up].plain == scan_of(key_pgup) &&
                  named_scans[page_down].plain == scan_of(key_pgdn) &&
                  named_scans[insert].plain == scan_of(key_ins) &&
                  named_scans[del].plain == scan_of(key_del),
              "the cursor and editing keys");
static_assert(named_scans[right].ctrl == scan_of(key_ctrl_right) &&
                  named_scans[left].ctrl == scan_of(key_ctrl_left) &&
                  named_scans[home].ctrl == scan_of(key_ctrl_home) &&
                  named_scans[end].ctrl == scan_of(key_ctrl_end) &&
                  named_scans[page_up].ctrl == scan_of(key_ctrl_pgup) &&
                  named_scans[page_down].ctrl == scan_of(key_ctrl_pgdn),
              "Ctrl with the cursor keys");

struct FinalKey {
    uint8_t final_byte;
    NamedKey key;
};

// The keys of CSI and SS3 sequences that end in a letter: ESC [ A, ESC O A,
// ESC [ 1 ; 5 A and the like.
constexpr FinalKey letter_keys[] = {
    {'A', up},    {'B', down}, {'C', right}, {'D', left}, {'H', home}, {'F', end},
    {'E', begin}, {'P', f1},   {'Q', f2},    {'R', f3},   {'S', f4},
};

// The keys of ESC [ n ~ sequences, by n (VT220 and xterm numbering).
struct TildeKey {
    uint8_t number;
    NamedKey key;
};

constexpr TildeKey tilde_keys[] = {
    {1, home}, {2, insert}, {3, del}, {4, end},  {5, page_up}, {6, page_down}, {7, home},
    {8, end},  {11, f1},    {12, f2}, {13, f3},  {14, f4},     {15, f5},       {17, f6},
    {18, f7},  {19, f8},    {20, f9}, {21, f10}, {23, f11},    {24, f12},
};

constexpr uint16_t shift_tab = key_shift_tab;
constexpr uint16_t keypad_enter = key_return;

[[nodiscard]] DecodedKey key_of(uint16_t code, std::size_t length) {
    return {KeyKind::key, code, length, false};
}

[[nodiscard]] DecodedKey no_key_of(std::size_t length) {
    return {KeyKind::no_key, 0, length, false};
}

[[nodiscard]] DecodedKey incomplete() {
    return {};
}

// xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl). Only Shift,
// Ctrl or Alt alone have PC keys; 0 stands for "no such PC key".
[[nodiscard]] uint16_t modified(NamedKey key, unsigned modifier) {
    const ModifiedScans& scans = named_scans[key];
    uint8_t scan = 0;
    switch (modifier) {
    case 0: // no parameter
    case 1:
        scan = scans.plain;
        break;
    case 2:
        scan = scans.shift;
        break;
    case 3:
        scan = scans.alt;
        break;
    case 5:
        scan = scans.ctrl;
        break;
    default:
        break;
    }
    return static_cast<uint16_t>(scan << 8);
}

[[nodiscard]] DecodedKey named_key(NamedKey key, unsigned modifier, std::size_t length) {
    const uint16_t code = modified(key, modifier);
    return code != 0 ? key_of(code, length) : no_key_of(length);
}

struct Utf8 {
    enum class State : uint8_t { whole, cut_short, malformed } state;
    char32_t code_point;
    std::size_t length;
};

// The UTF-8 character at the start of `input`: whole, cut short by the end
// of the input, or malformed (then its length is 1).
[[nodiscard]] Utf8 decode_utf8(std::span<const uint8_t> input) {
    const uint8_t lead = input[0];
    if (lead < 0x80) {
        return {Utf8::State::whole, lead, 1};
    }
    std::size_t length = 0;
    char32_t code_point = 0;
    // The second byte's range rules out overlong forms and surrogates.
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code_point = lead & 0x0F;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code_point = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {Utf8::State::malformed, 0, 1};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= input.size()) {
            return {Utf8::State::cut_short, 0, 1};
        }
        const uint8_t byte = input[i];
        const uint8_t min = i == 1 ? low : 0x80;
        const uint8_t max = i == 1 ? high : 0xBF;
        if (byte < min || byte > max) {
            return {Utf8::State::malformed, 0, 1};
        }
        code_point = code_point << 6 | (byte & 0x3F);
    }
    return {Utf8::State::whole, code_point, length};
}

[[nodiscard]] DecodedKey character(std::span<const uint8_t> input, bool more_may_come) {
    const Utf8 ch = decode_utf8(input);
    switch (ch.state) {
    case Utf8::State::cut_short:
        return more_may_come ? incomplete() : no_key_of(1);
    case Utf8::State::malformed:
        return no_key_of(1);
    case Utf8::State::whole:
        break;
    }
    if (const std::optional<uint16_t> code = pc_key_from_char(ch.code_point)) {
        return key_of(*code, ch.length);
    }
    return no_key_of(ch.length);
}

[[nodiscard]] bool starts_with(std::span<const uint8_t> input, std::string_view prefix) {
    return input.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), input.begin(),
                      [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
}

// Is the whole input the beginning of `sequence` (and shorter)?
[[nodiscard]] bool is_prefix_of(std::span<const uint8_t> input, std::string_view sequence) {
    return input.size() < sequence.size() &&
           starts_with(std::span(input), sequence.substr(0, input.size()));
}

struct Parameters {
    bool is_private = false; // begins with one of < = > ?
    bool well_formed = true;
    unsigned values[2] = {0, 0};
    std::size_t count = 0;
};

// The numbers of a CSI or SS3 sequence's parameter bytes ("1;5", "200").
[[nodiscard]] Parameters parse_parameters(std::span<const uint8_t> bytes) {
    Parameters p;
    if (!bytes.empty() && bytes[0] >= '<' && bytes[0] <= '?') {
        p.is_private = true;
        return p;
    }
    if (bytes.empty()) {
        return p;
    }
    p.count = 1;
    for (uint8_t byte : bytes) {
        if (byte == ';') {
            if (p.count == 2) {
                p.well_formed = false;
                return p;
            }
            ++p.count;
        } else if (byte >= '0' && byte <= '9') {
            unsigned& value = p.values[p.count - 1];
            value = value > 1000 ? value : value * 10 + (byte - '0');
        } else {
            p.well_formed = false;
            return p;
        }
    }
    return p;
}

[[nodiscard]] std::optional<NamedKey> letter_key(uint8_t final_byte) {
    for (const FinalKey& k : letter_keys) {
        if (k.final_byte == final_byte) {
            return k.key;
        }
    }
    return std::nullopt;
}

[[nodiscard]] std::optional<NamedKey> tilde_key(unsigned number) {
    for (const TildeKey& k : tilde_keys) {
        if (k.number == number) {
            return k.key;
        }
    }
    return std::nullopt;
}

// ESC [ params final, whole and `length` bytes long.
[[nodiscard]] DecodedKey csi_key(std::span<const uint8_t> params, uint8_t final_byte,
                                 std::size_t length) {
    const Parameters p = parse_parameters(params);
    if (p.is_private || !p.well_formed) {
        return no_key_of(length);
    }
    if (final_byte == '~') {
        const std::optional<NamedKey> key = tilde_key(p.values[0]);
        return key ? named_key(*key, p.values[1], length) : no_key_of(length);
    }
    if (final_byte == 'Z' && p.count == 0) {
        return key_of(shift_tab, length);
    }
    const std::optional<NamedKey> key = letter_key(final_byte);
    // A letter key has no parameters, or 1 and the modifier.
    if (!key || (p.count > 0 && p.values[0] != 1)) {
        return no_key_of(length);
    }
    return named_key(*key, p.values[1], length);
}

// ESC O, optional modifier digits, final: the application-mode cursor keys,
// F1 to F4 and the keypad's Enter.
[[nodiscard]] DecodedKey ss3_key(std::span<const uint8_t> input, bool more_may_come) {
    constexpr uint16_t alt_o = 0x1800;
    std::size_t at = 2;
    unsigned modifier = 0;
    while (at < input.size() && input[at] >= '0' && input[at] <= '9' && at < 4) {
        modifier = modifier * 10 + (input[at] - '0');
        ++at;
    }
    if (at == input.size()) {
        if (more_may_come) {
            return incomplete();
        }
        return at == 2 ? key_of(alt_o, 2) : no_key_of(at);
    }
    const uint8_t final_byte = input[at];
    if (final_byte < 0x40 || final_byte > 0x7E) {
        return key_of(alt_o, 2);
    }
    if (final_byte == 'M' && modifier == 0) {
        return key_of(keypad_enter, at + 1);
    }
    const std::optional<NamedKey> key = letter_key(final_byte);
    return key ? named_key(*key, modifier, at + 1) : no_key_of(at + 1);
}

// ESC [ [ A to ESC [ [ E: the Linux console's F1 to F5.
[[nodiscard]] DecodedKey console_function_key(std::span<const uint8_t> input, bool more_may_come) {
    if (input.size() < 4) {
        return more_may_come ? incomplete() : no_key_of(input.size());
    }
    const uint8_t letter = input[3];
    if (letter >= 'A' && letter <= 'E') {
        return named_key(static_cast<NamedKey>(f1 + (letter - 'A')), 0, 4);
    }
    return no_key_of(4);
}

[[nodiscard]] DecodedKey csi_sequence(std::span<const uint8_t> input, bool more_may_come) {
    constexpr uint16_t alt_bracket = 0x1A00;
    constexpr std::size_t mouse_report = 6; // ESC [ M and three bytes
    if (input.size() > 2 && input[2] == '[') {
        return console_function_key(input, more_may_come);
    }
    std::size_t at = 2;
    while (at < input.size() && input[at] >= 0x30 && input[at] <= 0x3F) {
        ++at;
    }
    const std::size_t params_end = at;
    while (at < input.size() && input[at] >= 0x20 && input[at] <= 0x2F) {
        ++at;
    }
    if (at >= longest_sequence) {
        return no_key_of(at);
    }
    if (at == input.size()) {
        // Still inside the sequence; without more to come, Esc and "[" were
        // Alt and the [ key, and the rest are keys of their own.
        return more_may_come ? incomplete() : key_of(alt_bracket, 2);
    }
    const uint8_t final_byte = input[at];
    if (final_byte < 0x40 || final_byte > 0x7E) {
        return key_of(alt_bracket, 2);
    }
    const std::size_t length = at + 1;
    if (final_byte == 'M' && length == 3) {
        // A mouse report's three bytes are coordinates, not keys.
        if (input.size() < mouse_report) {
            return more_may_come ? incomplete() : no_key_of(input.size());
        }
        return no_key_of(mouse_report);
    }
    return csi_key(input.subspan(2, params_end - 2), final_byte, length);
}

// Esc and a character: Alt with that key, or Esc alone.
[[nodiscard]] DecodedKey alt_or_escape(std::span<const uint8_t> input, bool more_may_come) {
    constexpr uint16_t escape_key = key_esc;
    if (input.size() == 1) {
        return key_of(escape_key, 1);
    }
    const Utf8 ch = decode_utf8(input.subspan(1));
    if (ch.state == Utf8::State::cut_short && more_may_come) {
        return incomplete();
    }
    if (ch.state == Utf8::State::whole) {
        if (const std::optional<uint16_t> alt = pc_alt_key_from_char(ch.code_point)) {
            return key_of(*alt, 1 + ch.length);
        }
    }
    return key_of(escape_key, 1);
}

} // namespace

KeyDecoder::KeyDecoder(std::vector<KeySequence> described) : described_(std::move(described)) {}

DecodedKey KeyDecoder::next(std::span<const uint8_t> input, bool more_may_come) {
    if (input.empty()) {
        return incomplete();
    }
    if (in_paste_) {
        return pasted_character(input, more_may_come);
    }
    if (input[0] == esc) {
        return escape_sequence(input, more_may_come);
    }
    return character(input, more_may_come);
}

DecodedKey KeyDecoder::escape_sequence(std::span<const uint8_t> input, bool more_may_come) {
    // The terminal's own description first, the longest sequence that fits.
    const KeySequence* best = nullptr;
    bool may_grow = false;
    for (const KeySequence& seq : described_) {
        if (starts_with(input, seq.bytes)) {
            if (best == nullptr || seq.bytes.size() > best->bytes.size()) {
                best = &seq;
            }
        } else if (is_prefix_of(input, seq.bytes)) {
            may_grow = true;
        }
    }
    if (may_grow && more_may_come) {
        return incomplete();
    }
    if (best != nullptr) {
        return key_of(best->code, best->bytes.size());
    }
    if (starts_with(input, paste_start)) {
        in_paste_ = true;
        return {KeyKind::paste_mark, 0, paste_start.size(), false};
    }
    if (input.size() == 1) {
        return more_may_come ? incomplete() : alt_or_escape(input, false);
    }
    if (input[1] == '[') {
        return csi_sequence(input, more_may_come);
    }
    if (input[1] == 'O') {
        return ss3_key(input, more_may_come);
    }
    return alt_or_escape(input, more_may_come);
}

DecodedKey KeyDecoder::pasted_character(std::span<const uint8_t> input, bool more_may_come) {
    if (starts_with(input, paste_end)) {
        in_paste_ = false;
        return {KeyKind::paste_mark, 0, paste_end.size(), false};
    }
    if (more_may_come && is_prefix_of(input, paste_end)) {
        return incomplete();
    }
    DecodedKey key = character(input, more_may_come);
    key.pasted = key.kind != KeyKind::incomplete;
    return key;
}

std::optional<uint16_t> pc_key_from_char(char32_t ch) {
    if (ch < ascii_keys.size()) {
        return ascii_keys[ch];
    }
    if (const std::optional<uint8_t> byte = unicode_to_cp437(ch)) {
        return *byte;
    }
    return std::nullopt;
}

std::optional<uint16_t> pc_alt_key_from_char(char32_t ch) {
    // With Alt the top row's digits, minus and equals have scan codes of
    // their own; every other key keeps its scan code.
    constexpr std::string_view top_row = "1234567890-=";
    constexpr uint8_t alt_top_row_scan = 0x78;
    if (ch < 0x20 || ch > 0x7E) {
        return std::nullopt;
    }
    if (const std::size_t at = top_row.find(static_cast<char>(ch)); at != top_row.npos) {
        return static_cast<uint16_t>((alt_top_row_scan + at) << 8);
    }
    return static_cast<uint16_t>(ascii_keys[ch] & 0xFF00);
}
