#pragma once
#include <cstdint>
#include <string_view>

#include "labelmaker/single.h"

// How an answer line turned into one item.
enum class ItemRead : uint8_t {
    ok,       // exactly one item
    redo,     // not exactly one item: "?Redo from start"
    overflow, // one number, too large for its form
};

// Takes the one text item of line: leading spaces skipped; in double quotes
// exactly as typed up to the next quote; otherwise up to the end of the line
// with trailing spaces removed. A comma outside quotes is never accepted.
[[nodiscard]] ItemRead take_text_item(std::string_view line, std::string_view& item);

// Takes the one number of line: a decimal number (sign, digits, point,
// E or D exponent, type mark %, ! or #), or &H hexadecimal, & or &O octal.
// A line of blanks reads as 0.
[[nodiscard]] ItemRead take_number_item(std::string_view line, Single& number);
