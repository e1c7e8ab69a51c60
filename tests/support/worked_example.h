#pragma once
// The label overlay for the title EDITOR and the labels INDEX/HELP, -/SAVE,
// PRINT/QUIT, -/LOAD, FIND/NEXT, nothing for F6 to F9 and EXIT/DOS for F10,
// as the printer receives it: the label maker's tests check that it is sent,
// lptrender's tests that it is laid out on paper.
#include <array>
#include <string>
#include <string_view>

namespace worked_example {

// One entry per printed line, without its CR LF; {SI}, {DC2} and {SO} stand
// for the control bytes 0Fh, 12h and 0Eh.
inline constexpr std::array<std::string_view, 28> lines = {
    " ------------------------- ",
    "|      --------------     |",
    "| {SI}INDEX  {DC2}|              |{SI}       {DC2}|",
    "| {SI}       {DC2}|              |{SI}       {DC2}|",
    "| {SI}HELP   {DC2}|              |{SI}SAVE   {DC2}|",
    "| {SI}-------{DC2}|              |{SI}-------{DC2}|",
    "| {SI}PRINT  {DC2}|              |{SI}       {DC2}|",
    "| {SI}       {DC2}|              |{SI}       {DC2}|",
    "| {SI}QUIT   {DC2}|              |{SI}LOAD   {DC2}|",
    "| {SI}       {DC2}|              |{SI}       {DC2}|",
    "| {SI}-------{DC2}|              |{SI}-------{DC2}|",
    "| {SI}FIND   {DC2}|              |{SI}       {DC2}|",
    "| {SI}       {DC2}|              |{SI}       {DC2}|",
    "| {SI}NEXT   {DC2}|              |{SI}       {DC2}|",
    "| {SI}-------{DC2}|              |{SI}-------{DC2}|",
    "| {SI}       {DC2}|              |{SI}       {DC2}|",
    "| {SI}       {DC2}|              |{SI}       {DC2}|",
    "| {SI}       {DC2}|              |{SI}       {DC2}|",
    "| {SI}       {DC2}|              |{SI}       {DC2}|",
    "| {SI}-------{DC2}|              |{SI}-------{DC2}|",
    "| {SI}       {DC2}|              |{SI}       {DC2}|",
    "| {SI}       {DC2}|              |{SI}EXIT   {DC2}|",
    "| {SI}       {DC2}|              |{SI}       {DC2}|",
    "| {SI}       {DC2}|              |{SI}DOS    {DC2}|",
    "|      --------------     |",
    "|                         |",
    "|   {SO}EDITOR",
    " ------------------------- ",
};

// A listed line with its control-byte names turned into the bytes.
inline std::string with_control_bytes(std::string_view listed) {
    struct Name {
        std::string_view name;
        char byte;
    };
    static constexpr Name names[] = {{"{SI}", '\x0F'}, {"{DC2}", '\x12'}, {"{SO}", '\x0E'}};
    std::string bytes;
    while (!listed.empty()) {
        bool named = false;
        for (const Name& n : names) {
            if (listed.starts_with(n.name)) {
                bytes += n.byte;
                listed.remove_prefix(n.name.size());
                named = true;
                break;
            }
        }
        if (!named) {
            bytes += listed.front();
            listed.remove_prefix(1);
        }
    }
    return bytes;
}

// The whole overlay, every line ended by CR LF.
inline std::string bytes() {
    std::string all;
    for (const std::string_view line : lines) {
        all += with_control_bytes(line) + "\r\n";
    }
    return all;
}

} // namespace worked_example
