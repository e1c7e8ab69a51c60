// A virtual keyboard that presses keys each time it reads a line, for
// bench/vrway_latency.py: reads keysym names (separated by spaces) per line
// on standard input, presses and releases those keys through a Wayland virtual keyboard (the
// way wtype does, as a user's key that sway's bindings see), and answers
// "sent <microseconds, CLOCK_MONOTONIC> <keymaps sent so far>", the time
// taken just before the key went out. The first press of a key also sends
// a keymap with it (one for all the keys of the line); the benchmark
// presses every key it uses once first, and leaves that out.
#include <cstdio>
#include <ctime>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>
#include <xkbcommon/xkbcommon.h>

#include "platform/host/virtual_keyboard.h"

int main() {
    std::string error;
    auto keyboard = VirtualKeyboard::open(error);
    if (!keyboard) {
        std::fprintf(stderr, "vrway_press: %s\n", error.c_str());
        return 1;
    }
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream names(line);
        std::vector<KeyStroke> strokes;
        for (std::string name; names >> name;) {
            strokes.push_back({xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_NO_FLAGS), 0});
        }
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long long at = static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
        if (!keyboard->type(strokes)) {
            return 1;
        }
        std::printf("sent %lld %u\n", at, keyboard->keymaps_sent());
        std::fflush(stdout);
    }
    return 0;
}
