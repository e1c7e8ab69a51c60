// A small X client for vrx's tests: opens a window, takes the keyboard
// focus and writes one line per KeyPress it receives to standard output:
//   press <keysym hex> <state hex> <text as hex bytes, or ->
// after a first line "ready" once it holds the focus, and "mapping" for
// every change of the keyboard mapping. The keysym and text
// are what XLookupString makes of the event with the keyboard mapping of
// that moment, as an application sees them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cstdio>

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "key_logger: cannot open the display\n");
        return 1;
    }
    const Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 100, 0, 0, 0);
    XSelectInput(display, window, KeyPressMask | FocusChangeMask | StructureNotifyMask);
    XMapWindow(display, window);
    bool ready = false;
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify) {
            XSetInputFocus(display, window, RevertToParent, CurrentTime);
        } else if (event.type == FocusIn && !ready) {
            ready = true;
            std::printf("ready\n");
            std::fflush(stdout);
        } else if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
            if (event.xmapping.request == MappingKeyboard) {
                std::printf("mapping %d %d\n", event.xmapping.first_keycode, event.xmapping.count);
                std::fflush(stdout);
            }
        } else if (event.type == KeyPress) {
            char text[16];
            KeySym sym = NoSymbol;
            const int length = XLookupString(&event.xkey, text, sizeof text, &sym, nullptr);
            std::printf("press %lx %x ", static_cast<unsigned long>(sym), event.xkey.state);
            for (int i = 0; i < length; ++i) {
                std::printf("%02x", static_cast<unsigned char>(text[i]));
            }
            std::printf(length == 0 ? "-\n" : "\n");
            std::fflush(stdout);
        }
    }
}
