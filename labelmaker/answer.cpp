/*
 * Turns the line editor into the two answer readers: read_item writes the "? " prompt, lets
 * edit_answer_line fill one line and hands its text to a rule function, repeating until that
 * function accepts it. read_answer and read_number each supply such a function, and the answer is
 * copied only once the line is accepted.
 */
#include "labelmaker/answer.h"

#include <algorithm>

#include "labelmaker/answer_line.h"
#include "labelmaker/answer_rules.h"

namespace {

constexpr std::string_view answer_prompt = "? ";
constexpr std::string_view redo_message = "?Redo from start";
constexpr std::string_view overflow_message = "Overflow";

// Prompts and reads lines until take_item accepts one.
template <typename TakeItem>
[[nodiscard]] Step read_item(Teletype& tty, Keyboard& keyboard, TakeItem take_item) {
    // One AnswerLine serves every attempt, because edit_answer_line empties it before each one.
    AnswerLine line;
    for (;;) {
        tty.write(answer_prompt);
        if (edit_answer_line(tty, keyboard, line) == Step::stopped) {
            return Step::stopped;
        }
        ItemRead read = take_item(line.text());
        if (read == ItemRead::ok) {
            return Step::go_on;
        }
        // An overflow writes "Overflow" before the redo message, so the user sees both lines and
        // is asked again.
        if (read == ItemRead::overflow) {
            tty.write_line(overflow_message);
        }
        tty.write_line(redo_message);
    }
}

} // namespace

Step read_answer(Teletype& tty, Keyboard& keyboard, AnswerText& answer) {
    return read_item(tty, keyboard, [&answer](std::string_view line) {
        std::string_view item;
        ItemRead read = take_text_item(line, item);
        if (read == ItemRead::ok) {
            answer.length = static_cast<uint8_t>(item.size());
            std::copy(item.begin(), item.end(), answer.bytes.begin());
        }
        return read;
    });
}

Step read_number(Teletype& tty, Keyboard& keyboard, Single& number) {
    return read_item(tty, keyboard,
                     [&number](std::string_view line) { return take_number_item(line, number); });
}
