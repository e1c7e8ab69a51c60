// vrx's typing time on an X display, against xdotool and a bare XTest key
// (run by hand, with vrx and a vr already running on $DISPLAY and
// $VR_SOCKET, F1 holding the macro whose text (UTF-8) is TEXT_FILE, and
// nothing else in focus; bench/vrx_latency.sh sets all that up):
//   bench_vrx_latency RUNS TEXT_FILE [PAUSE_MS]
// PAUSE_MS (default 0) is waited after each vrx run, so that vrx has given
// its spare keys back before the next run (give 1200: vrx keeps them a
// second) and xdotool finds none of them lent.
// Each run, interleaved:
//   vrx:     F1 pressed through XTest until the macro's last key press
//            arrives at this client's window;
//   xdotool: `xdotool type --delay 0` of the same text, from its start to
//            the last key press;
//   xtest:   one XTest key until its press arrives.
// Every run's characters are checked, in order, as the keysyms this
// client reads with the mapping it has when it reads them. Keyboard mapping
// changes are counted from the notices this client gets, for vrx and for
// xdotool apart.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Client {
    Display* display;
    Window window;
    long mapping_notices = 0;
};

// Waits for `count` key presses other than modifiers; appends their
// keysyms to `typed`. False when nothing comes for five seconds.
bool receive(Client& client, std::size_t count, std::vector<KeySym>& typed) {
    std::size_t got = 0;
    while (got < count) {
        if (XPending(client.display) == 0) {
            const auto start = Clock::now();
            while (XPending(client.display) == 0) {
                if (Clock::now() - start > std::chrono::seconds(5)) {
                    return false;
                }
                XFlush(client.display);
            }
        }
        XEvent event;
        XNextEvent(client.display, &event);
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
            ++client.mapping_notices;
        } else if (event.type == KeyPress) {
            char text[8];
            KeySym sym = NoSymbol;
            XLookupString(&event.xkey, text, sizeof text, &sym, nullptr);
            if (!IsModifierKey(sym)) {
                typed.push_back(sym);
                ++got;
            }
        }
    }
    return true;
}

// The keysyms of a UTF-8 text: Latin-1 as itself, the rest in the Unicode
// block of keysyms.
std::vector<KeySym> keysyms_of(const std::string& text) {
    std::vector<KeySym> syms;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const int length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        unsigned long code = length == 1 ? byte : byte & (0x3F >> (length - 1));
        for (int k = 1; k < length && i + k < text.size(); ++k) {
            code = code << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        syms.push_back(code < 0x100 ? code : 0x01000000 | code);
        i += static_cast<std::size_t>(length);
    }
    return syms;
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[static_cast<std::size_t>(p * (values.size() - 1))];
}

void report(const char* name, const std::vector<double>& ms) {
    std::printf("%-8s median %8.3f ms   p90 %8.3f ms   min %8.3f ms   max %8.3f ms\n", name,
                median(ms), percentile(ms, 0.9), *std::min_element(ms.begin(), ms.end()),
                *std::max_element(ms.begin(), ms.end()));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: bench_vrx_latency RUNS TEXT_FILE [PAUSE_MS]\n");
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    const int pause_ms = argc == 4 ? std::atoi(argv[3]) : 0;
    std::ifstream file(argv[2], std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    Client client{XOpenDisplay(nullptr), 0};
    if (client.display == nullptr) {
        std::fprintf(stderr, "bench_vrx_latency: no display\n");
        return 1;
    }
    client.window = XCreateSimpleWindow(client.display, DefaultRootWindow(client.display), 0, 0,
                                        100, 100, 0, 0, 0);
    XSelectInput(client.display, client.window, KeyPressMask | StructureNotifyMask);
    XMapWindow(client.display, client.window);
    for (XEvent event; XNextEvent(client.display, &event), event.type != MapNotify;) {
    }
    XSetInputFocus(client.display, client.window, RevertToParent, CurrentTime);
    XSync(client.display, False);
    const KeyCode f1 = XKeysymToKeycode(client.display, XK_F1);
    const KeyCode x = XKeysymToKeycode(client.display, XK_x);

    const std::vector<KeySym> wanted = keysyms_of(text);
    std::vector<double> vrx_ms, xdotool_ms, xtest_ms;
    int lost = 0, xdotool_lost = 0;
    long vrx_notices = 0, xdotool_notices = 0;
    for (int run = 0; run < runs; ++run) {
        std::vector<KeySym> typed;
        long notices = client.mapping_notices;
        auto start = Clock::now();
        XTestFakeKeyEvent(client.display, f1, True, 0);
        XTestFakeKeyEvent(client.display, f1, False, 0);
        XFlush(client.display);
        const bool whole = receive(client, wanted.size(), typed);
        vrx_ms.push_back(ms_since(start));
        lost += !whole || typed != wanted ? 1 : 0;
        if (pause_ms > 0) {
            const auto until = Clock::now() + std::chrono::milliseconds(pause_ms);
            while (Clock::now() < until) {
                std::vector<KeySym> none;
                if (XPending(client.display) > 0) {
                    [[maybe_unused]] const bool any = receive(client, 0, none);
                    XEvent event;
                    XNextEvent(client.display, &event);
                    if (event.type == MappingNotify) {
                        XRefreshKeyboardMapping(&event.xmapping);
                        ++client.mapping_notices;
                    }
                }
                XFlush(client.display);
            }
        }
        vrx_notices += client.mapping_notices - notices;

        typed.clear();
        notices = client.mapping_notices;
        start = Clock::now();
        pid_t pid = 0;
        const char* args[] = {"xdotool", "type", "--delay", "0", text.c_str(), nullptr};
        posix_spawnp(&pid, "xdotool", nullptr, nullptr, const_cast<char**>(args), environ);
        const bool xdotool_whole = receive(client, wanted.size(), typed);
        xdotool_ms.push_back(ms_since(start));
        waitpid(pid, nullptr, 0);
        xdotool_lost += !xdotool_whole || typed != wanted ? 1 : 0;
        xdotool_notices += client.mapping_notices - notices;

        typed.clear();
        notices = client.mapping_notices;
        start = Clock::now();
        XTestFakeKeyEvent(client.display, x, True, 0);
        XTestFakeKeyEvent(client.display, x, False, 0);
        XFlush(client.display);
        [[maybe_unused]] const bool one = receive(client, 1, typed);
        xtest_ms.push_back(ms_since(start));
        vrx_notices += client.mapping_notices - notices; // vrx giving its spares back
    }
    std::printf("%d runs of a %zu-character macro, interleaved\n", runs, wanted.size());
    report("vrx", vrx_ms);
    report("xdotool", xdotool_ms);
    report("xtest", xtest_ms);
    std::printf("runs with a character lost, wrong or out of order: vrx %d, xdotool %d\n", lost,
                xdotool_lost);
    std::printf("keyboard mapping notices per run: vrx %.1f, xdotool %.1f\n",
                static_cast<double>(vrx_notices) / runs,
                static_cast<double>(xdotool_notices) / runs);
    return lost == 0 ? 0 : 1;
}
