#pragma once
#include <array>
#include <cstdint>
#include <string_view>

constexpr uint8_t label_width = 7;
constexpr uint8_t first_label_limit = 7;
constexpr uint8_t second_label_limit = 5;
constexpr uint8_t title_limit = 12;
constexpr uint8_t key_count = 10;

// One label as printed: the typed characters followed by spaces up to the
// label width.
using Label = std::array<char, label_width>;

// The title and the labels of every function key, as the last entry left them.
struct LabelSet {
    std::array<char, title_limit> title_bytes{};
    uint8_t title_length = 0;
    // Index 0 is F1, index 9 is F10.
    std::array<Label, key_count> first_label{};
    std::array<Label, key_count> second_label{};

    [[nodiscard]] std::string_view title() const { return {title_bytes.data(), title_length}; }
};
