// The text and number rules on arbitrary answer lines (the first 255 bytes
// of the input). The text item must lie within the line and obey the
// quoting rules; a number must be a proper single, and the whole numbers a
// single holds exactly must come out exactly.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "labelmaker/answer_rules.h"
#include "labelmaker/single.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

void check_text_item(std::string_view line) {
    std::string_view item;
    const ItemRead read = take_text_item(line, item);
    FUZZ_CHECK(read == ItemRead::ok || read == ItemRead::redo);
    if (read != ItemRead::ok) {
        return;
    }
    FUZZ_CHECK(item.data() >= line.data() &&
               item.data() + item.size() <= line.data() + line.size());
    const size_t first = line.find_first_not_of(' ');
    if (first != std::string_view::npos && line[first] == '"') {
        FUZZ_CHECK(item.find('"') == std::string_view::npos);
        FUZZ_CHECK(item.data() == line.data() + first + 1);
    } else {
        FUZZ_CHECK(line.find(',') == std::string_view::npos);
        FUZZ_CHECK(item.empty() || (item.front() != ' ' && item.back() != ' '));
    }
}

// The value of a single, significand * 2^exponent, when it is a whole
// number below 2^24; -1 otherwise.
[[nodiscard]] long whole_value(const Single& number) {
    if (number.significand == 0) {
        return 0;
    }
    if (number.exponent > 0 || number.exponent < -24) {
        return -1;
    }
    const uint32_t shift = static_cast<uint32_t>(-number.exponent);
    if ((number.significand & ((uint32_t{1} << shift) - 1)) != 0) {
        return -1;
    }
    return static_cast<long>(number.significand >> shift);
}

// A line of blanks, a sign and up to 7 digits, blanks: a value a single
// holds exactly. Answers it in `value`.
[[nodiscard]] bool plain_whole_number(std::string_view line, long& value) {
    const std::string text(line);
    size_t at = text.find_first_not_of(' ');
    if (at == std::string::npos) {
        return false;
    }
    const size_t sign = text[at] == '-' || text[at] == '+' ? 1 : 0;
    const size_t digits_end = text.find_first_not_of("0123456789", at + sign);
    const size_t end = digits_end == std::string::npos ? text.size() : digits_end;
    if (end == at + sign || end - at - sign > 7 ||
        text.find_first_not_of(' ', end) != std::string::npos) {
        return false;
    }
    value = std::strtol(text.c_str() + at, nullptr, 10);
    return true;
}

void check_number_item(std::string_view line) {
    Single number;
    const ItemRead read = take_number_item(line, number);
    if (read != ItemRead::ok) {
        return;
    }
    FUZZ_CHECK(number.significand == 0 || (number.significand >= single_significand_top / 2 &&
                                           number.significand < single_significand_top));
    if (number.significand != 0) {
        FUZZ_CHECK(number.exponent >= single_exponent_min);
        FUZZ_CHECK(number.exponent <= single_exponent_max);
    }
    long expected = 0;
    if (plain_whole_number(line, expected)) {
        const long magnitude = whole_value(number);
        FUZZ_CHECK(magnitude >= 0);
        FUZZ_CHECK((number.negative && magnitude != 0 ? -magnitude : magnitude) == expected);
    }
    const WholeNumber whole = round_to_whole(number);
    if (whole.fits_int16 && whole_value(number) >= 0) {
        const long magnitude = whole_value(number);
        FUZZ_CHECK(whole.value == (number.negative ? -magnitude : magnitude));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), std::min<size_t>(size, 255));
    check_text_item(line);
    check_number_item(line);
    return 0;
}
