#include "platform/host/x11_key_watch.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/extensions/record.h>
#include <algorithm>
#include <cstring>
#include <poll.h>

#include "platform/host/monotonic_clock.h"

namespace {

// The PC modifiers of an X modifier state (Alt is Mod1).
[[nodiscard]] uint8_t stroke_modifiers(unsigned state) {
    return static_cast<uint8_t>(((state & ShiftMask) != 0 ? stroke_shift : 0) |
                                ((state & ControlMask) != 0 ? stroke_ctrl : 0) |
                                ((state & Mod1Mask) != 0 ? stroke_alt : 0));
}

} // namespace

struct X11KeyWatch::Impl {
    Display* control = nullptr; // asks, grabs and reads the keyboard mapping
    Display* data = nullptr;    // carries what RECORD sends
    XRecordContext context = 0;
    bool on = false;
    std::vector<Press> seen;

    ~Impl() {
        if (control != nullptr) {
            if (context != 0) {
                if (on) {
                    XRecordDisableContext(control, context);
                }
                XRecordFreeContext(control, context);
            }
            XCloseDisplay(control);
        }
        if (data != nullptr) {
            XCloseDisplay(data);
        }
    }

    // Takes in the keyboard mapping changes that have come, so that a key
    // reads as the layout of the moment has it.
    void follow_mapping() {
        while (XPending(control) > 0) {
            XEvent event;
            XNextEvent(control, &event);
            if (event.type == MappingNotify) {
                XRefreshKeyboardMapping(&event.xmapping);
            }
        }
    }

    [[nodiscard]] Press press_of(unsigned keycode, unsigned state, unsigned long time) {
        XKeyEvent event{};
        event.type = KeyPress;
        event.display = control;
        event.keycode = keycode;
        event.state = state;
        KeySym keysym = NoSymbol;
        char text[8];
        (void)XLookupString(&event, text, sizeof text, &keysym, nullptr);
        const auto sym = static_cast<uint32_t>(keysym);
        return {stroke_key(sym, stroke_modifiers(state)), sym, time};
    }

    // RECORD's callback: one protocol element; key presses are kept.
    static void intercepted(XPointer closure, XRecordInterceptData* data) {
        auto* self = reinterpret_cast<Impl*>(closure);
        if (data->category == XRecordFromServer && data->data_len * 4 >= sizeof(xEvent)) {
            xEvent event;
            std::memcpy(&event, data->data, sizeof event);
            if ((event.u.u.type & 0x7F) == KeyPress && self->on) {
                self->follow_mapping();
                const Press press = self->press_of(event.u.u.detail, event.u.keyButtonPointer.state,
                                                   event.u.keyButtonPointer.time);
                if (press.key.kind != StrokeKey::Kind::modifier) {
                    self->seen.push_back(press);
                }
            }
        }
        XRecordFreeData(data);
    }
};

std::unique_ptr<X11KeyWatch> X11KeyWatch::open(std::string& error) {
    auto impl = std::make_unique<Impl>();
    impl->control = XOpenDisplay(nullptr);
    impl->data = impl->control != nullptr ? XOpenDisplay(nullptr) : nullptr;
    if (impl->data == nullptr) {
        error = "cannot open the display a second time, to record keys";
        return nullptr;
    }
    int major = 0;
    int minor = 0;
    if (XRecordQueryVersion(impl->control, &major, &minor) == 0) {
        error = "the display has no RECORD extension: recording keys is off";
        return nullptr;
    }
    XRecordClientSpec clients = XRecordAllClients;
    XRecordRange* range = XRecordAllocRange();
    range->device_events.first = KeyPress;
    range->device_events.last = KeyPress;
    impl->context = XRecordCreateContext(impl->control, 0, &clients, 1, &range, 1);
    XFree(range);
    XSync(impl->control, False);
    if (impl->context == 0) {
        error = "cannot record the display's keys";
        return nullptr;
    }
    return std::unique_ptr<X11KeyWatch>(new X11KeyWatch(std::move(impl)));
}

X11KeyWatch::X11KeyWatch(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
X11KeyWatch::~X11KeyWatch() = default;

int X11KeyWatch::fd() const {
    return ConnectionNumber(impl_->data);
}

bool X11KeyWatch::start() {
    XRecordProcessReplies(impl_->data);
    impl_->seen.clear();
    impl_->on = XRecordEnableContextAsync(impl_->data, impl_->context, Impl::intercepted,
                                          reinterpret_cast<XPointer>(impl_.get())) != 0;
    XFlush(impl_->data);
    return impl_->on;
}

void X11KeyWatch::stop() {
    if (impl_->on) {
        impl_->on = false;
        XRecordDisableContext(impl_->control, impl_->context);
        XSync(impl_->control, False);
        XRecordProcessReplies(impl_->data);
    }
    impl_->seen.clear();
}

std::vector<X11KeyWatch::Press> X11KeyWatch::take() {
    XRecordProcessReplies(impl_->data);
    std::vector<Press> seen;
    seen.swap(impl_->seen);
    return seen;
}

bool X11KeyWatch::take_next_key(int timeout_ms, const std::function<bool()>& stopping,
                                Press& press) {
    Display* x = impl_->control;
    const long long deadline = now_ms() + timeout_ms;
    // The record key's own grab holds the keyboard until that key is let
    // go: the grab is tried again until then.
    while (XGrabKeyboard(x, DefaultRootWindow(x), False, GrabModeAsync, GrabModeAsync,
                         CurrentTime) != GrabSuccess) {
        if (now_ms() >= deadline || stopping()) {
            return false;
        }
        poll(nullptr, 0, 5);
    }
    bool pressed = false;
    unsigned keycode = 0;
    while (now_ms() < deadline && !stopping()) {
        while (XPending(x) > 0) {
            XEvent event;
            XNextEvent(x, &event);
            if (event.type == MappingNotify) {
                XRefreshKeyboardMapping(&event.xmapping);
            } else if (event.type == KeyPress && !pressed) {
                press = impl_->press_of(event.xkey.keycode, event.xkey.state, event.xkey.time);
                pressed = press.key.kind != StrokeKey::Kind::modifier;
                keycode = event.xkey.keycode;
            } else if (event.type == KeyRelease && pressed && event.xkey.keycode == keycode) {
                XUngrabKeyboard(x, CurrentTime);
                XFlush(x);
                return true;
            }
        }
        constexpr long long look_again_ms = 50;
        pollfd polled{ConnectionNumber(x), POLLIN, 0};
        poll(&polled, 1, static_cast<int>(std::min(deadline - now_ms(), look_again_ms)));
    }
    XUngrabKeyboard(x, CurrentTime);
    XFlush(x);
    return pressed;
}

void X11KeyWatch::bell() {
    XBell(impl_->control, 0);
    XFlush(impl_->control);
}
