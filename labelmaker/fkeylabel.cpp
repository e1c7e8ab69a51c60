/*
 * Runs the label maker's screens in a loop: the directions once, then the title and labels, the
 * printer prompt, printing, and the menu. The menu choice decides whether to print the same labels
 * again, ask for new ones or quit. Any step can return a stop, which ends the run at once with
 * exit status 1.
 */
#include "labelmaker/fkeylabel.h"

#include <span>
#include <string_view>

#include "labelmaker/answer.h"
#include "labelmaker/label_entry.h"
#include "labelmaker/labels.h"
#include "labelmaker/overlay.h"
#include "labelmaker/teletype.h"

namespace {

constexpr int exit_quit = 0;
// A stop is not a normal end of the program.
constexpr int exit_stopped = 1;

constexpr std::string_view illegal_function_call = "Illegal function call";
constexpr std::string_view overflow_message = "Overflow";

enum class Choice : uint8_t { print_again, new_labels, quit, stopped };

struct MenuChoice {
    int16_t number;
    Choice choice;
};

// Every other choice from 0 to 255 quits as well.
constexpr MenuChoice menu_choices[] = {
    {1, Choice::print_again},
    {2, Choice::new_labels},
    {3, Choice::quit},
};

void show_screen(Teletype& tty, std::span<const std::string_view> lines) {
    tty.clear();
    tty.write_lines(lines);
}

// Takes one keystroke, whatever it is, without echo.
void wait_for_key(Keyboard& keyboard) {
    // Polls key_ready in a busy loop until a key waits, then consumes that key.
    while (!keyboard.key_ready()) {
    }
    (void)keyboard.read_key();
}

void show_directions(Teletype& tty, Keyboard& keyboard) {
    show_screen(tty, directions_screen);
    wait_for_key(keyboard);
}

// The menu screen and its answer, rounded; a number that is no choice stops
// the program.
[[nodiscard]] Choice read_menu_choice(Teletype& tty, Keyboard& keyboard) {
    show_screen(tty, menu_screen);
    Single answer;
    if (read_number(tty, keyboard, answer) == Step::stopped) {
        return Choice::stopped;
    }
    // Rounding comes before the range checks: 1.4 picks choice 1, 2.6 picks 3, 255.4 rounds to 255
    // and quits, and -0.6 rounds to -1 and stops.
    WholeNumber whole = round_to_whole(answer);
    // A value beyond 16 bits writes "Overflow" and stops the program rather than asking again.
    if (!whole.fits_int16) {
        tty.write_message_line(overflow_message);
        return Choice::stopped;
    }
    if (whole.value < 0 || whole.value > 255) {
        tty.write_message_line(illegal_function_call);
        return Choice::stopped;
    }
    for (const MenuChoice& entry : menu_choices) {
        if (entry.number == whole.value) {
            return entry.choice;
        }
    }
    return Choice::quit;
}

void quit(Teletype& tty) {
    tty.clear();
    tty.move_to(1, 0);
}

} // namespace

int fkeylabel_main(Screen& screen, Keyboard& keyboard, PrinterPorts& printers) {
    Teletype tty(screen);
    screen.set_text_mode();
    tty.clear();
    printers.initialise_listed_ports();
    show_directions(tty, keyboard);

    LabelSet labels;
    // Starting with new_labels makes the first pass ask for the title and labels; print_again
    // skips them and reuses the labels as they stand.
    Choice choice = Choice::new_labels;
    for (;;) {
        if (choice == Choice::new_labels &&
            enter_title_and_labels(tty, keyboard, labels) == Step::stopped) {
            return exit_stopped;
        }
        show_screen(tty, printer_prompt_screen);
        wait_for_key(keyboard);
        if (print_overlay(labels, printers, tty) == Step::stopped) {
            return exit_stopped;
        }
        choice = read_menu_choice(tty, keyboard);
        if (choice == Choice::stopped) {
            return exit_stopped;
        }
        if (choice == Choice::quit) {
            quit(tty);
            return exit_quit;
        }
    }
}
