/*
 * Asks for the overlay's title and then, for each function key from 1 to key_count, its two
 * labels, storing them into a LabelSet. Each answer comes from read_answer. A title that is too
 * long is asked for again under a fresh rule line; a label that is too long is refused with a
 * message and asked for again. Accepted labels are padded with blanks. A stop at any answer
 * returns stopped at once and leaves the entries made so far in place.
 */
#include "labelmaker/label_entry.h"

#include <algorithm>

#include "labelmaker/answer.h"

namespace {

// Rows 1 to 3 of the title screen.
constexpr std::string_view title_screen[] = {
    "      INPUT THE NAME OF THE PROGRAM FOR WHICH YOU ARE CREATING THE",
    "      OVERLAY.  THIS NAME WILL APPEAR AT THE BOTTOM AND WILL",
    "      FUNCTION AS ITS TITLE.",
};

// Rows 1 to 8 of every label screen.
constexpr std::string_view label_screen[] = {
    "                FUNCTION KEY LABEL MAKER",
    "",
    "",
    "",
    "EACH FUNCTION KEY MAY HAVE TWO LABELS",
    " EACH LABEL MUST BE SEVEN LETTERS OR FEWER",
    "",
    "",
};
constexpr std::string_view first_label_prompt = "INPUT THE FIRST LABEL FOR F-KEY";
constexpr std::string_view second_label_prompt = "INPUT THE SECOND LABEL FOR F-KEY";
constexpr std::string_view first_label_refusal = "THAT'S TOO MANY LETTERS...7 ONLY PLEASE";
constexpr std::string_view second_label_refusal = "THAT'S TOO MANY LETTERS...5 ONLY PLEASE";

constexpr Label blank_fill = {' ', ' ', ' ', ' ', ' ', ' ', ' '};

// "INPUT THE ... LABEL FOR F-KEY", a space, the key number and a space.
void write_key_prompt(Teletype& tty, std::string_view prompt, uint8_t key) {
    tty.write(prompt);
    tty.write(" ");
    tty.write_number(key);
    tty.write_line(" ");
}

// Blanks fill the cells the text leaves, so an empty answer gives an all-blank label.
[[nodiscard]] Label padded(std::string_view text) {
    Label label = blank_fill;
    std::copy(text.begin(), text.end(), label.begin());
    return label;
}

[[nodiscard]] Step enter_title(Teletype& tty, Keyboard& keyboard, LabelSet& labels) {
    tty.clear();
    tty.write_lines(title_screen);
    AnswerText answer;
    // The title screen's rows are written once; each retry writes title_rule and a blank line
    // before the prompt again, with no refusal message.
    do {
        tty.write_line(title_rule);
        tty.line_break();
        if (read_answer(tty, keyboard, answer) == Step::stopped) {
            return Step::stopped;
        }
    } while (answer.length > title_limit);
    std::copy_n(answer.bytes.begin(), answer.length, labels.title_bytes.begin());
    labels.title_length = answer.length;
    return Step::go_on;
}

[[nodiscard]] Step enter_first_label(Teletype& tty, Keyboard& keyboard, Label& label) {
    AnswerText answer;
    if (read_answer(tty, keyboard, answer) == Step::stopped) {
        return Step::stopped;
    }
    // A retry of the first label reuses the prompt already on the screen; only the refusal line
    // and a new "? " appear.
    while (answer.length > first_label_limit) {
        tty.write_line(first_label_refusal);
        if (read_answer(tty, keyboard, answer) == Step::stopped) {
            return Step::stopped;
        }
    }
    label = padded(answer.text());
    return Step::go_on;
}

[[nodiscard]] Step enter_second_label(Teletype& tty, Keyboard& keyboard, uint8_t key,
                                      Label& label) {
    AnswerText answer;
    for (;;) {
        // Unlike the first label, every attempt, the first one included, writes a blank line and
        // the full key prompt again.
        tty.line_break();
        write_key_prompt(tty, second_label_prompt, key);
        if (read_answer(tty, keyboard, answer) == Step::stopped) {
            return Step::stopped;
        }
        if (answer.length <= second_label_limit) {
            label = padded(answer.text());
            return Step::go_on;
        }
        tty.write_line(second_label_refusal);
    }
}

[[nodiscard]] Step enter_key_labels(Teletype& tty, Keyboard& keyboard, uint8_t key,
                                    LabelSet& labels) {
    tty.clear();
    tty.write_lines(label_screen);
    write_key_prompt(tty, first_label_prompt, key);
    // Keys are numbered from 1 while the arrays are indexed from 0, hence key - 1.
    if (enter_first_label(tty, keyboard, labels.first_label[key - 1]) == Step::stopped) {
        return Step::stopped;
    }
    return enter_second_label(tty, keyboard, key, labels.second_label[key - 1]);
}

} // namespace

Step enter_title_and_labels(Teletype& tty, Keyboard& keyboard, LabelSet& labels) {
    if (enter_title(tty, keyboard, labels) == Step::stopped) {
        return Step::stopped;
    }
    // The key screens follow one after the other, and each one clears the screen first.
    for (uint8_t key = 1; key <= key_count; ++key) {
        if (enter_key_labels(tty, keyboard, key, labels) == Step::stopped) {
            return Step::stopped;
        }
    }
    return Step::go_on;
}
