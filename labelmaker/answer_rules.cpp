/*
 * Splits one answer line into a single text or number item. A LineReader walks the line from the
 * front and offers an uppercase view of letters. take_number_item sends a leading & to
 * take_radix_number and anything else to take_decimal_number, which gathers the significant digits
 * and a power of ten in DecimalDigits and leaves the conversion to decimal_to_single. Both number
 * paths, and the quoted text path, end in after_item, so only blanks may follow an item.
 */
#include "labelmaker/answer_rules.h"

#include <array>

using namespace std::string_view_literals;

namespace {

constexpr char blank = ' ';
constexpr char quote = '"';
constexpr char comma = ',';

// Reads characters of one answer line from the front. A line never holds
// 00h (a key with character 00h types nothing), so 00h stands for its end.
class LineReader {
public:
    explicit LineReader(std::string_view line) : line_(line) {}

    [[nodiscard]] bool at_end() const { return position_ >= line_.size(); }
    // Past the end it yields 00h, which no digit, sign or mark test accepts, so every loop that
    // peeks stops there.
    [[nodiscard]] char peek() const { return at_end() ? '\0' : line_[position_]; }
    [[nodiscard]] char upper_peek() const {
        char ch = peek();
        return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
    }
    void skip() { ++position_; }
    // Takes the next character if it is one of choices.
    [[nodiscard]] bool take_any(std::string_view choices) {
        if (at_end() || choices.find(upper_peek()) == std::string_view::npos) {
            return false;
        }
        skip();
        return true;
    }
    void skip_blanks() {
        while (peek() == blank) {
            skip();
        }
    }
    [[nodiscard]] size_t position() const { return position_; }

private:
    std::string_view line_;
    size_t position_ = 0;
};

// Only blanks may follow the item.
[[nodiscard]] ItemRead after_item(LineReader& reader) {
    reader.skip_blanks();
    return reader.at_end() ? ItemRead::ok : ItemRead::redo;
}

[[nodiscard]] int digit_value(char ch, uint8_t radix) {
    int value = -1;
    if (ch >= '0' && ch <= '9') {
        value = ch - '0';
    } else if (ch >= 'A' && ch <= 'F') {
        value = ch - 'A' + 10;
    }
    // With radix 8, '8' gives 8, which is not below the radix, so -1 ends the number; lowercase
    // never reaches here because callers pass upper_peek.
    return value < radix ? value : -1;
}

// &H hexadecimal, & or &O octal, up to 16 bits; the reader stands behind &.
[[nodiscard]] ItemRead take_radix_number(LineReader& reader, Single& number) {
    uint8_t radix = 8;
    if (reader.take_any("H"sv)) {
        radix = 16;
    } else {
        (void)reader.take_any("O"sv);
    }
    uint32_t value = 0;
    bool any_digit = false;
    bool too_large = false;
    for (int digit = digit_value(reader.upper_peek(), radix); digit >= 0;
         digit = digit_value(reader.upper_peek(), radix)) {
        reader.skip();
        any_digit = true;
        value = value * radix + static_cast<uint32_t>(digit);
        // Digits are still consumed after an overflow, so trailing junk reads as redo. Masking
        // stops the value from growing: &H10000 reaches 65536, is flagged and masked to 0.
        if (value > 0xFFFF) {
            too_large = true;
            value &= 0xFFFF;
        }
    }
    if (!any_digit || after_item(reader) != ItemRead::ok) {
        return ItemRead::redo;
    }
    if (too_large) {
        return ItemRead::overflow;
    }
    // Like every 16-bit whole number of the program, &HFFFF is -1.
    number = single_from_int16(static_cast<int16_t>(static_cast<uint16_t>(value)));
    return ItemRead::ok;
}

// The significant digits of a decimal number and the power of ten they stand at.
struct DecimalDigits {
    std::array<char, 255> digits{};
    uint8_t count = 0;
    int32_t exponent10 = 0;
    bool any_digit = false;
};

void take_mantissa(LineReader& reader, DecimalDigits& decimal) {
    bool after_point = false;
    for (;;) {
        char ch = reader.peek();
        if (ch == '.' && !after_point) {
            after_point = true;
        } else if (ch >= '0' && ch <= '9') {
            decimal.any_digit = true;
            // Leading zeros are dropped but still count as a digit, so "0" or "00.0" reads as a
            // number with no significant digits.
            if (ch != '0' || decimal.count > 0) {
                decimal.digits[decimal.count++] = ch;
            }
            // Every digit after the point, kept or not, lowers the power of ten: "0.05" stores
            // only the digit 5, with exponent10 -2.
            if (after_point) {
                --decimal.exponent10;
            }
        } else {
            return;
        }
        reader.skip();
    }
}

// An exponent beyond this many decades is out of every range anyway.
constexpr int32_t exponent_reach = 9999;

void take_exponent(LineReader& reader, DecimalDigits& decimal) {
    if (!reader.take_any("ED"sv)) {
        return;
    }
    bool negative = false;
    if (reader.take_any("-"sv)) {
        negative = true;
    } else {
        (void)reader.take_any("+"sv);
    }
    int32_t exponent = 0;
    while (reader.peek() >= '0' && reader.peek() <= '9') {
        exponent = exponent * 10 + (reader.peek() - '0');
        // The exponent is clamped at each digit, so a long run of exponent digits cannot overflow
        // int32_t.
        if (exponent > exponent_reach) {
            exponent = exponent_reach;
        }
        reader.skip();
    }
    decimal.exponent10 += negative ? -exponent : exponent;
}

[[nodiscard]] ItemRead take_decimal_number(LineReader& reader, Single& number) {
    bool negative = false;
    if (reader.take_any("-"sv)) {
        negative = true;
    } else {
        (void)reader.take_any("+"sv);
    }
    DecimalDigits decimal;
    take_mantissa(reader, decimal);
    if (!decimal.any_digit) {
        return ItemRead::redo;
    }
    take_exponent(reader, decimal);
    (void)reader.take_any("%!#"sv);
    if (after_item(reader) != ItemRead::ok) {
        return ItemRead::redo;
    }
    std::string_view digits(decimal.digits.data(), decimal.count);
    if (decimal_to_single(digits, decimal.exponent10, negative, number) == Conversion::overflow) {
        return ItemRead::overflow;
    }
    return ItemRead::ok;
}

} // namespace

ItemRead take_text_item(std::string_view line, std::string_view& item) {
    LineReader reader(line);
    reader.skip_blanks();
    // A quoted item may lack its closing quote; it then runs to the end of the line.
    if (reader.peek() == quote) {
        reader.skip();
        size_t first = reader.position();
        while (!reader.at_end() && reader.peek() != quote) {
            reader.skip();
        }
        item = std::string_view(line.data() + first, reader.position() - first);
        if (!reader.at_end()) {
            reader.skip();
        }
        // Only blanks may follow the closing quote, so "AB"C or a second item reads as redo.
        return after_item(reader);
    }
    size_t first = reader.position();
    // The search starts at the first non-blank, so any comma in an unquoted item, even a trailing
    // one, asks for a redo.
    size_t comma_at = line.find(comma, first);
    if (comma_at != std::string_view::npos) {
        return ItemRead::redo;
    }
    item = std::string_view(line.data() + first, line.size() - first);
    while (!item.empty() && item.back() == blank) {
        item.remove_suffix(1);
    }
    return ItemRead::ok;
}

ItemRead take_number_item(std::string_view line, Single& number) {
    LineReader reader(line);
    reader.skip_blanks();
    number = {};
    if (reader.at_end()) {
        return ItemRead::ok;
    }
    // The & alone decides the form. A sign before & goes to the decimal path, which then finds no
    // digit and asks for a redo.
    if (reader.take_any("&"sv)) {
        return take_radix_number(reader, number);
    }
    return take_decimal_number(reader, number);
}
