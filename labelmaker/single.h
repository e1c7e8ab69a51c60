#pragma once
#include <cstdint>
#include <string_view>

// A single-precision number of the old Microsoft format, kept without
// floating point: the value is significand * 2^exponent, the significand
// either 0 or 24 bits wide (2^23 to 2^24 - 1).
struct Single {
    bool negative = false;
    uint32_t significand = 0;
    int16_t exponent = 0;
};

constexpr uint32_t single_significand_top = uint32_t{1} << 24;
// The largest value is (2^24 - 1) * 2^103 = 2^127 * (1 - 2^-24), 1.701412E38.
constexpr int16_t single_exponent_max = 103;
// The smallest non-zero value is 2^23 * 2^-151 = 2^-128.
constexpr int16_t single_exponent_min = -151;

enum class Conversion : uint8_t { ok, overflow };

// Rounds digits * 10^exponent10 to the nearest single (halves away from
// zero). digits are decimal digits without leading zeros; any number of
// them is taken exactly. Values above 1.701412E38 are an overflow.
[[nodiscard]] Conversion decimal_to_single(std::string_view digits, int32_t exponent10,
                                           bool negative, Single& out);

// The single holding a 16-bit whole number exactly.
[[nodiscard]] Single single_from_int16(int16_t value);

// A single rounded to a whole number, halves away from zero.
struct WholeNumber {
    bool fits_int16 = true; // false when the whole number is below -32768 or above 32767
    int16_t value = 0;      // the whole number when it fits
};

// Rounds value to the nearest whole number, halves away from zero.
[[nodiscard]] WholeNumber round_to_whole(const Single& value);
