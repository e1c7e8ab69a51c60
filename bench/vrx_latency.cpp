// vrx's typing time on an X display, against xdotool and a bare XTest key
// (run by hand, with vrx and a vr already running on $DISPLAY and
// $VR_SOCKET, F1 holding the 255-character macro, and nothing else in
// focus; bench/vrx_latency.sh sets all that up):
//   bench_vrx_latency RUNS TEXT_FILE
// Each run, interleaved:
//   vrx:     F1 pressed through XTest until the macro's last key press
//            arrives at this client's window;
//   xdotool: `xdotool type --delay 0` of the same text, from its start to
//            the last key press;
//   xtest:   one XTest key until its press arrives.
// Every run's characters are checked, in order. Keyboard mapping changes
// are counted from the notices this client gets (two per change: the
// server's and Xlib's own for XKB).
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

// Waits for `count` printable key presses; appends their characters to
// `typed`. False when nothing comes for five seconds.
bool receive(Client& client, std::size_t count, std::string& typed) {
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
            const int length = XLookupString(&event.xkey, text, sizeof text, &sym, nullptr);
            if (length == 1 && text[0] >= 0x20) {
                typed += text[0];
                ++got;
            }
        }
    }
    return true;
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
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_vrx_latency RUNS TEXT_FILE\n");
        return 2;
    }
    const int runs = std::atoi(argv[1]);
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

    std::vector<double> vrx_ms, xdotool_ms, xtest_ms;
    int lost = 0;
    const long notices_before = client.mapping_notices;
    for (int run = 0; run < runs; ++run) {
        std::string typed;
        auto start = Clock::now();
        XTestFakeKeyEvent(client.display, f1, True, 0);
        XTestFakeKeyEvent(client.display, f1, False, 0);
        XFlush(client.display);
        const bool whole = receive(client, text.size(), typed);
        vrx_ms.push_back(ms_since(start));
        lost += !whole || typed != text ? 1 : 0;

        typed.clear();
        start = Clock::now();
        pid_t pid = 0;
        const char* args[] = {"xdotool", "type", "--delay", "0", text.c_str(), nullptr};
        posix_spawnp(&pid, "xdotool", nullptr, nullptr, const_cast<char**>(args), environ);
        const bool xdotool_whole = receive(client, text.size(), typed);
        xdotool_ms.push_back(ms_since(start));
        waitpid(pid, nullptr, 0);
        if (!xdotool_whole || typed != text) {
            std::fprintf(stderr, "xdotool run %d lost or reordered characters\n", run);
        }

        typed.clear();
        start = Clock::now();
        XTestFakeKeyEvent(client.display, x, True, 0);
        XTestFakeKeyEvent(client.display, x, False, 0);
        XFlush(client.display);
        [[maybe_unused]] const bool one = receive(client, 1, typed);
        xtest_ms.push_back(ms_since(start));
    }
    std::printf("%d runs of a %zu-character macro\n", runs, text.size());
    report("vrx", vrx_ms);
    report("xdotool", xdotool_ms);
    report("xtest", xtest_ms);
    std::printf("vrx runs with a character lost or out of order: %d\n", lost);
    std::printf("keyboard mapping notices seen: %ld (xdotool's own remapping included)\n",
                client.mapping_notices - notices_before);
    return lost == 0 ? 0 : 1;
}
