#include "platform/host/wayland_key_watch.h"

#include <algorithm>
#include <cstring>
#include <poll.h>
#include <set>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "input-method-unstable-v2-client-protocol.h"
#include "platform/host/monotonic_clock.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace {

// wl_keyboard's key states; evdev codes are X keycodes less 8.
constexpr uint32_t key_released = 0;
constexpr uint32_t key_pressed = 1;
constexpr uint32_t evdev_offset = 8;

} // namespace

struct WaylandKeyWatch::Impl {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    zwp_input_method_manager_v2* methods = nullptr;
    zwp_virtual_keyboard_manager_v1* keyboards = nullptr;
    // While started:
    zwp_input_method_v2* method = nullptr;
    zwp_input_method_keyboard_grab_v2* grab = nullptr;
    zwp_virtual_keyboard_v1* passer = nullptr; // types the keys on
    bool unavailable = false;
    bool has_keymap = false; // the passer has one: it may type
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* keymap = nullptr;
    xkb_state* state = nullptr;
    std::set<uint32_t> down; // keys the passer holds pressed
    uint32_t taken_key = 0;  // a key taken away: its release is not passed
    bool taking = false;     // the next press is taken away (take_next_key)
    bool took = false;
    Press taken{};
    std::vector<Press> presses;

    ~Impl() {
        stop();
        if (keyboards != nullptr) {
            zwp_virtual_keyboard_manager_v1_destroy(keyboards);
        }
        if (methods != nullptr) {
            zwp_input_method_manager_v2_destroy(methods);
        }
        if (seat != nullptr) {
            wl_seat_destroy(seat);
        }
        if (registry != nullptr) {
            wl_registry_destroy(registry);
        }
        if (display != nullptr) {
            wl_display_flush(display);
            wl_display_disconnect(display);
        }
        drop_keymap();
        xkb_context_unref(context);
    }

    void drop_keymap() {
        xkb_state_unref(state);
        xkb_keymap_unref(keymap);
        state = nullptr;
        keymap = nullptr;
    }

    // Gives every key the passer holds back up, and ends the grab.
    void stop() {
        if (passer != nullptr) {
            for (const uint32_t key : down) {
                zwp_virtual_keyboard_v1_key(passer, static_cast<uint32_t>(now_ms()), key,
                                            key_released);
            }
            if (has_keymap) {
                zwp_virtual_keyboard_v1_modifiers(passer, 0, 0, 0, 0);
            }
            zwp_virtual_keyboard_v1_destroy(passer);
        }
        if (grab != nullptr) {
            zwp_input_method_keyboard_grab_v2_release(grab);
        }
        if (method != nullptr) {
            zwp_input_method_v2_destroy(method);
        }
        passer = nullptr;
        grab = nullptr;
        method = nullptr;
        down.clear();
        has_keymap = false;
        taking = false;
        if (display != nullptr) {
            wl_display_flush(display);
        }
    }

    // The PC modifiers the keymap's state holds.
    [[nodiscard]] uint8_t modifiers() const {
        const auto active = [this](const char* name) {
            return xkb_state_mod_name_is_active(state, name, XKB_STATE_MODS_EFFECTIVE) > 0;
        };
        return static_cast<uint8_t>((active(XKB_MOD_NAME_SHIFT) ? stroke_shift : 0) |
                                    (active(XKB_MOD_NAME_CTRL) ? stroke_ctrl : 0) |
                                    (active(XKB_MOD_NAME_ALT) ? stroke_alt : 0));
    }

    void on_keymap(uint32_t format, int fd, uint32_t size) {
        drop_keymap();
        // The size is the compositor's word: a map beyond the file's end
        // would fault when read.
        struct stat info {};
        const bool fits = fstat(fd, &info) == 0 && size > 0 &&
                          static_cast<uint64_t>(size) <= static_cast<uint64_t>(info.st_size);
        void* text = fits ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
        if (text != MAP_FAILED) {
            keymap =
                xkb_keymap_new_from_buffer(context, static_cast<const char*>(text),
                                           strnlen(static_cast<const char*>(text), size),
                                           XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
            munmap(text, size);
        }
        state = keymap != nullptr ? xkb_state_new(keymap) : nullptr;
        // The keys go on with the keymap they came with.
        if (passer != nullptr) {
            zwp_virtual_keyboard_v1_keymap(passer, format, fd, size);
            has_keymap = true;
        }
        ::close(fd);
    }

    void on_key(uint32_t time, uint32_t key, uint32_t key_state) {
        Press press{};
        bool is_press = false;
        if (state != nullptr && key_state == key_pressed) {
            const uint32_t keysym = xkb_state_key_get_one_sym(state, key + evdev_offset);
            press = {stroke_key(keysym, modifiers()), keysym};
            is_press = press.key.kind != StrokeKey::Kind::modifier;
        }
        if (is_press && taking) {
            taking = false;
            took = true;
            taken = press;
            taken_key = key;
            return;
        }
        if (key_state == key_released && key == taken_key && taken_key != 0) {
            taken_key = 0;
            return;
        }
        if (passer != nullptr && has_keymap) {
            zwp_virtual_keyboard_v1_key(passer, time, key, key_state);
            if (key_state == key_pressed) {
                down.insert(key);
            } else {
                down.erase(key);
            }
        }
        if (is_press) {
            presses.push_back(press);
        }
    }

    void on_modifiers(uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group) {
        if (state != nullptr) {
            xkb_state_update_mask(state, depressed, latched, locked, 0, 0, group);
        }
        if (passer != nullptr && has_keymap) {
            zwp_virtual_keyboard_v1_modifiers(passer, depressed, latched, locked, group);
        }
    }

    static void global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                       uint32_t) {
        Impl& impl = *static_cast<Impl*>(data);
        if (std::strcmp(interface, wl_seat_interface.name) == 0 && impl.seat == nullptr) {
            impl.seat =
                static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        } else if (std::strcmp(interface, zwp_input_method_manager_v2_interface.name) == 0) {
            impl.methods = static_cast<zwp_input_method_manager_v2*>(
                wl_registry_bind(registry, name, &zwp_input_method_manager_v2_interface, 1));
        } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
            impl.keyboards = static_cast<zwp_virtual_keyboard_manager_v1*>(
                wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
        }
    }
    static void global_remove(void*, wl_registry*, uint32_t) {}

    static void activate(void*, zwp_input_method_v2*) {}
    static void deactivate(void*, zwp_input_method_v2*) {}
    static void surrounding_text(void*, zwp_input_method_v2*, const char*, uint32_t, uint32_t) {}
    static void text_change_cause(void*, zwp_input_method_v2*, uint32_t) {}
    static void content_type(void*, zwp_input_method_v2*, uint32_t, uint32_t) {}
    static void done(void*, zwp_input_method_v2*) {}
    static void unavailable_event(void* data, zwp_input_method_v2*) {
        static_cast<Impl*>(data)->unavailable = true;
    }

    static void keymap_event(void* data, zwp_input_method_keyboard_grab_v2*, uint32_t format,
                             int32_t fd, uint32_t size) {
        static_cast<Impl*>(data)->on_keymap(format, fd, size);
    }
    static void key_event(void* data, zwp_input_method_keyboard_grab_v2*, uint32_t, uint32_t time,
                          uint32_t key, uint32_t key_state) {
        static_cast<Impl*>(data)->on_key(time, key, key_state);
    }
    static void modifiers_event(void* data, zwp_input_method_keyboard_grab_v2*, uint32_t,
                                uint32_t depressed, uint32_t latched, uint32_t locked,
                                uint32_t group) {
        static_cast<Impl*>(data)->on_modifiers(depressed, latched, locked, group);
    }
    static void repeat_info(void*, zwp_input_method_keyboard_grab_v2*, int32_t, int32_t) {}

    // Reads and handles what the compositor sent, waiting at most
    // `wait_ms`; false when the connection is lost.
    [[nodiscard]] bool dispatch(int wait_ms) {
        while (wl_display_prepare_read(display) != 0) {
            wl_display_dispatch_pending(display);
        }
        wl_display_flush(display);
        pollfd polled{wl_display_get_fd(display), POLLIN, 0};
        if (poll(&polled, 1, wait_ms) > 0) {
            if (wl_display_read_events(display) != 0) {
                return false;
            }
        } else {
            wl_display_cancel_read(display);
        }
        const bool alive = wl_display_dispatch_pending(display) >= 0;
        // The keys passed on while the events were handled go out now: the
        // last key of a burst has no later event to carry it.
        wl_display_flush(display);
        return alive;
    }
};

namespace {
constexpr wl_registry_listener registry_listener = {WaylandKeyWatch::Impl::global,
                                                    WaylandKeyWatch::Impl::global_remove};
constexpr zwp_input_method_v2_listener method_listener = {
    WaylandKeyWatch::Impl::activate,          WaylandKeyWatch::Impl::deactivate,
    WaylandKeyWatch::Impl::surrounding_text,  WaylandKeyWatch::Impl::text_change_cause,
    WaylandKeyWatch::Impl::content_type,      WaylandKeyWatch::Impl::done,
    WaylandKeyWatch::Impl::unavailable_event,
};
constexpr zwp_input_method_keyboard_grab_v2_listener grab_listener = {
    WaylandKeyWatch::Impl::keymap_event,
    WaylandKeyWatch::Impl::key_event,
    WaylandKeyWatch::Impl::modifiers_event,
    WaylandKeyWatch::Impl::repeat_info,
};
} // namespace

WaylandKeyWatch::WaylandKeyWatch(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WaylandKeyWatch::~WaylandKeyWatch() = default;

std::unique_ptr<WaylandKeyWatch> WaylandKeyWatch::open(std::string& error) {
    auto impl = std::make_unique<Impl>();
    impl->display = wl_display_connect(nullptr);
    if (impl->display == nullptr || impl->context == nullptr) {
        error = "recording is off: cannot connect to the Wayland display";
        return nullptr;
    }
    impl->registry = wl_display_get_registry(impl->display);
    wl_registry_add_listener(impl->registry, &registry_listener, impl.get());
    if (wl_display_roundtrip(impl->display) < 0 || impl->seat == nullptr ||
        impl->methods == nullptr || impl->keyboards == nullptr) {
        error = "recording is off: the Wayland compositor offers no input method "
                "(zwp_input_method_v2) to see the keys with";
        return nullptr;
    }
    return std::unique_ptr<WaylandKeyWatch>(new WaylandKeyWatch(std::move(impl)));
}

int WaylandKeyWatch::fd() const {
    return wl_display_get_fd(impl_->display);
}

bool WaylandKeyWatch::start(std::string& error) {
    Impl& impl = *impl_;
    impl.stop();
    impl.unavailable = false;
    impl.presses.clear();
    impl.taken_key = 0;
    impl.passer =
        zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(impl.keyboards, impl.seat);
    impl.method = zwp_input_method_manager_v2_get_input_method(impl.methods, impl.seat);
    zwp_input_method_v2_add_listener(impl.method, &method_listener, &impl);
    impl.grab = zwp_input_method_v2_grab_keyboard(impl.method);
    zwp_input_method_keyboard_grab_v2_add_listener(impl.grab, &grab_listener, &impl);
    if (wl_display_roundtrip(impl.display) < 0) {
        error = "the Wayland display is lost";
        impl.stop();
        return false;
    }
    if (impl.unavailable) {
        error = "another input method (an IME such as fcitx5 or ibus) holds the keyboard";
        impl.stop();
        return false;
    }
    return true;
}

void WaylandKeyWatch::stop() {
    impl_->stop();
}

std::vector<WaylandKeyWatch::Press> WaylandKeyWatch::take() {
    [[maybe_unused]] const bool read = impl_->dispatch(0);
    std::vector<Press> presses;
    presses.swap(impl_->presses);
    return presses;
}

void WaylandKeyWatch::catch_up() {
    wl_display_roundtrip(impl_->display);
}

bool WaylandKeyWatch::take_next_key(int timeout_ms, const std::function<bool()>& stopping,
                                    Press& press) {
    Impl& impl = *impl_;
    impl.taking = true;
    impl.took = false;
    const int64_t until = now_ms() + timeout_ms;
    while (!impl.took && now_ms() < until && !stopping()) {
        if (!impl.dispatch(static_cast<int>(std::min<int64_t>(until - now_ms(), 50)))) {
            break;
        }
    }
    impl.taking = false;
    press = impl.taken;
    return impl.took;
}
