/*
 * Prints the label overlay to LPT1. print_overlay first checks that LPT1 is listed, then walks
 * overlay_lines from top to bottom: send_line turns each row into byte strings, and a carriage
 * return and line feed follow it. Every byte goes through one PrinterChannel, which tests the
 * returned port status against status_stops. The first match writes its message to the teletype,
 * and each caller up the chain returns Step::stopped at once. A cell row pairs an odd key on the
 * left with the next key on the right, and each cell is seven characters wide.
 */
#include "labelmaker/overlay.h"

#include <span>
#include <string_view>

namespace {

// These are single control bytes sent inside lines: send_cell_line wraps each cell in condensed_on
// and condensed_off, and send_title_line puts double_width before the title.
constexpr char condensed_on = 0x0F;
constexpr char condensed_off = 0x12;
constexpr char double_width = 0x0E;
constexpr std::string_view line_end = "\r\n";

// Both fills are label_width (7) characters long, as every label is, so dash, blank and label
// cells take the same space.
constexpr std::string_view dash_fill = "-------";
constexpr std::string_view blank_fill = "       ";

constexpr std::string_view border_line = " ------------------------- ";
constexpr std::string_view rule_line = "|      --------------     |";
constexpr std::string_view empty_box_line = "|                         |";
constexpr std::string_view cell_opener = "| ";
constexpr std::string_view cell_middle = "|              |";
constexpr std::string_view cell_closer = "|";
constexpr std::string_view title_opener = "|";
constexpr std::string_view title_indent = "      ";

enum class Kind : uint8_t { border, rule, cells, empty_box, title };
enum class Cells : uint8_t { none, first_label, second_label, blank, dash };

// One printed row. cells and left_key matter only for Kind::cells, and left_key must be 1 to 9
// wherever cells is first_label or second_label, since cell_text indexes with key - 1 and key + 1
// - 1.
struct OverlayLine {
    Kind kind;
    Cells cells = Cells::none;
    uint8_t left_key = 0; // the odd key of the row; the even key stands right of it
};

constexpr OverlayLine overlay_lines[] = {
    /*  1 */ {Kind::border},
    /*  2 */ {Kind::rule},
    /*  3 */ {Kind::cells, Cells::first_label, 1},
    /*  4 */ {Kind::cells, Cells::blank},
    /*  5 */ {Kind::cells, Cells::second_label, 1},
    /*  6 */ {Kind::cells, Cells::dash},
    /*  7 */ {Kind::cells, Cells::first_label, 3},
    /*  8 */ {Kind::cells, Cells::blank},
    /*  9 */ {Kind::cells, Cells::second_label, 3},
    /* 10 */ {Kind::cells, Cells::blank},
    /* 11 */ {Kind::cells, Cells::dash},
    /* 12 */ {Kind::cells, Cells::first_label, 5},
    /* 13 */ {Kind::cells, Cells::blank},
    /* 14 */ {Kind::cells, Cells::second_label, 5},
    /* 15 */ {Kind::cells, Cells::dash},
    /* 16 */ {Kind::cells, Cells::blank},
    /* 17 */ {Kind::cells, Cells::first_label, 7},
    /* 18 */ {Kind::cells, Cells::blank},
    /* 19 */ {Kind::cells, Cells::second_label, 7},
    /* 20 */ {Kind::cells, Cells::dash},
    /* 21 */ {Kind::cells, Cells::blank},
    /* 22 */ {Kind::cells, Cells::first_label, 9},
    /* 23 */ {Kind::cells, Cells::blank},
    /* 24 */ {Kind::cells, Cells::second_label, 9},
    /* 25 */ {Kind::rule},
    /* 26 */ {Kind::empty_box},
    /* 27 */ {Kind::title},
    /* 28 */ {Kind::border},
};

// Every bit in bits must be set in the returned status. Out of Paper lists both
// status_out_of_paper and status_io_error and is tested first, so a status with both bits reports
// Out of Paper rather than Device Fault.
struct StatusStop {
    uint8_t bits;
    std::string_view message;
};

// ORDER: tested first to last after every byte; the first whose bits are all
// set stops the printing.
constexpr StatusStop status_stops[] = {
    {PrinterPorts::status_out_of_paper | PrinterPorts::status_io_error, "Out of Paper"},
    {PrinterPorts::status_io_error, "Device Fault"},
    {PrinterPorts::status_timeout, "Device Timeout"},
};
// ORDER: end of the status tests.

constexpr std::string_view unavailable_message = "Device Unavailable";

// LPT1, byte by byte, with the status test after each byte.
class PrinterChannel {
public:
    PrinterChannel(PrinterPorts& printers, Teletype& tty) : printers_(printers), tty_(tty) {}

    // Sends bytes one by one; the first fault stops it, its message shown.
    [[nodiscard]] Step send(std::string_view bytes) {
        for (char byte : bytes) {
            if (send_byte(static_cast<uint8_t>(byte)) == Step::stopped) {
                return Step::stopped;
            }
        }
        return Step::go_on;
    }

    // Ends the printing job; a job that failed at its end stops as a byte
    // would.
    [[nodiscard]] Step end_job() { return check(printers_.end_lpt1_job()); }

    // Sends every one of parts in turn, stopping at the first fault.
    [[nodiscard]] Step send_all(std::span<const std::string_view> parts) {
        for (std::string_view part : parts) {
            if (send(part) == Step::stopped) {
                return Step::stopped;
            }
        }
        return Step::go_on;
    }

private:
    [[nodiscard]] Step send_byte(uint8_t byte) { return check(printers_.send_lpt1(byte)); }

    [[nodiscard]] Step check(uint8_t status) {
        for (const StatusStop& stop : status_stops) {
            if ((status & stop.bits) == stop.bits) {
                tty_.write_message_line(stop.message);
                return Step::stopped;
            }
        }
        return Step::go_on;
    }

    PrinterPorts& printers_;
    Teletype& tty_;
};

// Gives exactly label_width characters for one cell: a label is taken whole from its array, and
// blank or none rows give blank_fill. Key 1 is F1, so F2 reads index 1.
[[nodiscard]] std::string_view cell_text(const LabelSet& labels, const OverlayLine& line,
                                         uint8_t key) {
    switch (line.cells) {
    case Cells::first_label:
        return {labels.first_label[key - 1].data(), label_width};
    case Cells::second_label:
        return {labels.second_label[key - 1].data(), label_width};
    case Cells::dash:
        return dash_fill;
    case Cells::blank:
    case Cells::none:
        break;
    }
    return blank_fill;
}

[[nodiscard]] Step send_cell_line(PrinterChannel& channel, std::string_view left,
                                  std::string_view right) {
    // The control bytes live in local arrays that outlast send_all. Each view is given length 1
    // because the arrays carry no terminator.
    const char on[] = {condensed_on};
    const char off[] = {condensed_off};
    const std::string_view parts[] = {
        cell_opener, {on, 1}, left, {off, 1}, cell_middle, {on, 1}, right, {off, 1}, cell_closer,
    };
    return channel.send_all(parts);
}

// "|", 6 - (n div 2) spaces, double width, the title: no bar at the right.
[[nodiscard]] Step send_title_line(PrinterChannel& channel, std::string_view title) {
    const char wide[] = {double_width};
    // For example, a nine-letter title removes 9 / 2 = 4 of the six spaces, leaving 2. A title of
    // title_limit (12) letters removes all six, so no title within the limit asks for more than
    // the indent holds.
    std::string_view indent = title_indent;
    indent.remove_prefix(title.size() / 2);
    const std::string_view parts[] = {title_opener, indent, {wide, 1}, title};
    return channel.send_all(parts);
}

[[nodiscard]] Step send_line(PrinterChannel& channel, const LabelSet& labels,
                             const OverlayLine& line) {
    switch (line.kind) {
    case Kind::border:
        return channel.send(border_line);
    case Kind::rule:
        return channel.send(rule_line);
    case Kind::empty_box:
        return channel.send(empty_box_line);
    case Kind::title:
        return send_title_line(channel, labels.title());
    case Kind::cells:
        break;
    }
    // The left cell is the odd key and the right cell is the next one, so left_key 3 prints F3 and
    // F4.
    return send_cell_line(channel, cell_text(labels, line, line.left_key),
                          cell_text(labels, line, static_cast<uint8_t>(line.left_key + 1)));
}

} // namespace

Step print_overlay(const LabelSet& labels, PrinterPorts& printers, Teletype& tty) {
    if (!printers.lpt1_listed()) {
        tty.write_message_line(unavailable_message);
        return Step::stopped;
    }
    PrinterChannel channel(printers, tty);
    for (const OverlayLine& line : overlay_lines) {
        // The || stops early: line_end is sent only after the row itself went through, and a stop
        // returns without calling end_job.
        if (send_line(channel, labels, line) == Step::stopped ||
            channel.send(line_end) == Step::stopped) {
            return Step::stopped;
        }
    }
    return channel.end_job();
}
