#include "labelmaker/single.h"

#include <algorithm>
#include <array>

namespace {

// A non-negative whole number of fixed width, in 16-bit limbs so that every
// step needs only 32-bit arithmetic. The widest value needed is a divisor of
// up to 10^294 shifted left by 26 bits, about 1004 bits.
class BigNumber {
public:
    static constexpr int limb_count = 68;

    explicit BigNumber(uint16_t value) { limbs_[0] = value; }

    // this = this * factor + addend.
    void multiply_add(uint16_t factor, uint16_t addend);
    void shift_left(int32_t bits);
    void shift_right_one();
    // this = this - other; other must not be larger.
    void subtract(const BigNumber& other);
    [[nodiscard]] int32_t bit_length() const;
    [[nodiscard]] bool at_least(const BigNumber& other) const;

private:
    std::array<uint16_t, limb_count> limbs_{};
};

void BigNumber::multiply_add(uint16_t factor, uint16_t addend) {
    uint32_t carry = addend;
    for (uint16_t& limb : limbs_) {
        uint32_t product = uint32_t{limb} * factor + carry;
        limb = static_cast<uint16_t>(product & 0xFFFF);
        carry = product >> 16;
    }
}

void BigNumber::shift_left(int32_t bits) {
    int32_t limbs = bits / 16;
    int32_t rest = bits % 16;
    for (int32_t i = limb_count - 1; i >= 0; --i) {
        uint32_t high = i - limbs >= 0 ? limbs_[i - limbs] : 0;
        uint32_t low = i - limbs - 1 >= 0 ? limbs_[i - limbs - 1] : 0;
        uint32_t both = (high << 16) | low;
        limbs_[i] = static_cast<uint16_t>((both << rest) >> 16);
    }
}

void BigNumber::shift_right_one() {
    for (int32_t i = 0; i < limb_count; ++i) {
        uint32_t high = i + 1 < limb_count ? limbs_[i + 1] : 0;
        limbs_[i] = static_cast<uint16_t>(((high << 16) | limbs_[i]) >> 1);
    }
}

void BigNumber::subtract(const BigNumber& other) {
    uint32_t borrow = 0;
    for (int32_t i = 0; i < limb_count; ++i) {
        uint32_t taken = uint32_t{other.limbs_[i]} + borrow;
        borrow = limbs_[i] < taken ? 1 : 0;
        limbs_[i] = static_cast<uint16_t>(limbs_[i] + 0x10000 - taken);
    }
}

int32_t BigNumber::bit_length() const {
    for (int32_t i = limb_count - 1; i >= 0; --i) {
        if (limbs_[i] != 0) {
            int32_t bits = 0;
            for (uint32_t limb = limbs_[i]; limb != 0; limb >>= 1) {
                ++bits;
            }
            return i * 16 + bits;
        }
    }
    return 0;
}

bool BigNumber::at_least(const BigNumber& other) const {
    for (int32_t i = limb_count - 1; i >= 0; --i) {
        if (limbs_[i] != other.limbs_[i]) {
            return limbs_[i] > other.limbs_[i];
        }
    }
    return true;
}

// The digits of the largest single, 1.701412E38, as the overflow limit is
// written: numbers above it are refused.
constexpr std::string_view limit_digits = "1701412";
constexpr int32_t limit_magnitude = 39; // the limit has 39 digits before the point

// True when 0.digits * 10^magnitude lies above the limit.
[[nodiscard]] bool above_limit(std::string_view digits, int32_t magnitude) {
    if (magnitude != limit_magnitude) {
        return magnitude > limit_magnitude;
    }
    for (size_t i = 0; i < digits.size(); ++i) {
        char limit = i < limit_digits.size() ? limit_digits[i] : '0';
        if (digits[i] != limit) {
            return digits[i] > limit;
        }
    }
    return false;
}

// Below 10^-40 a value is nearer zero than the smallest single.
constexpr int32_t zero_magnitude = -39;
// Quotient bits worked out: 24 kept, one to round by, one or two spare.
constexpr int32_t quotient_bits = 27;

// The single nearest significand * 2^exponent, significand being 2^25 to
// 2^27 - 1; halves round away from zero.
[[nodiscard]] Single normalise(uint32_t quotient, int32_t exponent, bool negative) {
    int32_t shift = 0;
    while ((quotient >> shift) >= (single_significand_top << 1)) {
        ++shift;
    }
    uint32_t significand = (quotient >> shift) >> 1;
    if (((quotient >> shift) & 1) != 0) {
        ++significand;
    }
    exponent += shift + 1;
    if (significand == single_significand_top) {
        significand >>= 1;
        ++exponent;
    }
    if (exponent > single_exponent_max) {
        // Only values between the largest single and the limit get here.
        return {negative, single_significand_top - 1, single_exponent_max};
    }
    if (exponent < single_exponent_min) {
        return {negative, 0, 0};
    }
    return {negative, significand, static_cast<int16_t>(exponent)};
}

} // namespace

Conversion decimal_to_single(std::string_view digits, int32_t exponent10, bool negative,
                             Single& out) {
    while (!digits.empty() && digits.back() == '0') {
        digits.remove_suffix(1);
        ++exponent10;
    }
    out = {negative, 0, 0};
    if (digits.empty()) {
        return Conversion::ok;
    }
    int32_t magnitude = static_cast<int32_t>(digits.size()) + exponent10;
    if (above_limit(digits, magnitude)) {
        return Conversion::overflow;
    }
    if (magnitude < zero_magnitude) {
        return Conversion::ok;
    }
    // value = numerator / denominator, both whole numbers.
    BigNumber numerator(0);
    BigNumber denominator(1);
    for (char digit : digits) {
        numerator.multiply_add(10, static_cast<uint16_t>(digit - '0'));
    }
    for (int32_t i = exponent10; i > 0; --i) {
        numerator.multiply_add(10, 0);
    }
    for (int32_t i = exponent10; i < 0; ++i) {
        denominator.multiply_add(10, 0);
    }
    // Scale so that the quotient has quotient_bits - 1 or quotient_bits bits.
    int32_t scale = denominator.bit_length() - numerator.bit_length() + quotient_bits - 1;
    if (scale >= 0) {
        numerator.shift_left(scale);
    } else {
        denominator.shift_left(-scale);
    }
    denominator.shift_left(quotient_bits - 1);
    uint32_t quotient = 0;
    for (int32_t bit = quotient_bits - 1; bit >= 0; --bit) {
        if (numerator.at_least(denominator)) {
            numerator.subtract(denominator);
            quotient |= uint32_t{1} << bit;
        }
        denominator.shift_right_one();
    }
    out = normalise(quotient, -scale, negative);
    return Conversion::ok;
}

Single single_from_int16(int16_t value) {
    bool negative = value < 0;
    uint32_t magnitude = negative ? uint32_t(-int32_t{value}) : uint32_t(value);
    if (magnitude == 0) {
        return {};
    }
    int16_t exponent = 0;
    while (magnitude < (single_significand_top >> 1)) {
        magnitude <<= 1;
        --exponent;
    }
    return {negative, magnitude, exponent};
}

WholeNumber round_to_whole(const Single& value) {
    constexpr uint32_t int16_reach = 32768;
    if (value.significand == 0) {
        return {};
    }
    if (value.exponent >= 0) {
        // At least 2^23: no 16-bit number is that large.
        return {false, 0};
    }
    int32_t shift = -value.exponent;
    uint32_t magnitude = 0;
    if (shift <= 24) {
        magnitude = (value.significand + (uint32_t{1} << (shift - 1))) >> shift;
    }
    uint32_t reach = value.negative ? int16_reach : int16_reach - 1;
    if (magnitude > reach) {
        return {false, 0};
    }
    auto whole = static_cast<int32_t>(magnitude);
    return {true, static_cast<int16_t>(value.negative ? -whole : whole)};
}
