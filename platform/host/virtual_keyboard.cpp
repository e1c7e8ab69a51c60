#include "platform/host/virtual_keyboard.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "platform/host/monotonic_clock.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace {

// wl_keyboard's key states and keymap format.
constexpr uint32_t key_released = 0;
constexpr uint32_t key_pressed = 1;
constexpr uint32_t keymap_xkb_v1 = 1;

// The modifier keys after the macro's keys, and their real modifier bits.
struct ModifierKey {
    const char* name;
    const char* keysym;
    const char* modifier;
    uint8_t stroke_bit;
    uint32_t mask;
};
constexpr ModifierKey modifier_keys[] = {
    {"LFSH", "Shift_L", "Shift", stroke_shift, 1U << 0},
    {"LCTL", "Control_L", "Control", stroke_ctrl, 1U << 2},
    {"LALT", "Alt_L", "Mod1", stroke_alt, 1U << 3},
};

[[nodiscard]] uint32_t modifier_mask(uint8_t modifiers) {
    uint32_t mask = 0;
    for (const ModifierKey& key : modifier_keys) {
        if ((modifiers & key.stroke_bit) != 0) {
            mask |= key.mask;
        }
    }
    return mask;
}

} // namespace

std::string macro_keymap(const std::vector<uint32_t>& keysyms) {
    constexpr uint32_t first_keycode = 9; // evdev code 1
    const std::size_t keys = keysyms.size() + std::size(modifier_keys);
    std::string codes;
    std::string symbols;
    for (std::size_t i = 0; i < keys; ++i) {
        const uint32_t keycode = first_keycode + static_cast<uint32_t>(i);
        std::string key_name = "K" + std::to_string(i);
        std::string symbol;
        if (i < keysyms.size()) {
            char name[64];
            if (xkb_keysym_get_name(keysyms[i], name, sizeof name) <= 0) {
                std::snprintf(name, sizeof name, "0x%08x", keysyms[i]);
            }
            symbol = name;
        } else {
            const ModifierKey& modifier = modifier_keys[i - keysyms.size()];
            key_name = modifier.name;
            symbol = modifier.keysym;
        }
        codes += "    <" + key_name + "> = " + std::to_string(keycode) + ";\n";
        symbols += "    key <" + key_name + "> { [ " + symbol + " ] };\n";
    }
    for (const ModifierKey& modifier : modifier_keys) {
        symbols += std::string("    modifier_map ") + modifier.modifier + " { <" + modifier.name +
                   "> };\n";
    }
    return "xkb_keymap {\n"
           "  xkb_keycodes \"vrway\" {\n"
           "    minimum = 8;\n"
           "    maximum = " +
           std::to_string(std::max<std::size_t>(255, first_keycode + keys)) + ";\n" + codes +
           "  };\n"
           "  xkb_types \"vrway\" { include \"complete\" };\n"
           "  xkb_compatibility \"vrway\" { include \"complete\" };\n"
           "  xkb_symbols \"vrway\" {\n" +
           symbols + "  };\n};\n";
}

std::vector<std::vector<KeyStroke>> keymap_runs(const std::vector<KeyStroke>& strokes) {
    std::vector<std::vector<KeyStroke>> runs;
    std::vector<uint32_t> distinct;
    for (const KeyStroke& stroke : strokes) {
        const bool known =
            std::find(distinct.begin(), distinct.end(), stroke.keysym) != distinct.end();
        if (!known && distinct.size() == keysyms_per_keymap) {
            distinct.clear();
        }
        if (runs.empty() || (!known && distinct.empty())) {
            runs.emplace_back();
        }
        if (!known) {
            distinct.push_back(stroke.keysym);
        }
        runs.back().push_back(stroke);
    }
    return runs;
}

struct VirtualKeyboard::Impl {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    zwp_virtual_keyboard_manager_v1* manager = nullptr;
    zwp_virtual_keyboard_v1* keyboard = nullptr;

    ~Impl() {
        if (keyboard != nullptr) {
            zwp_virtual_keyboard_v1_destroy(keyboard);
        }
        if (manager != nullptr) {
            zwp_virtual_keyboard_manager_v1_destroy(manager);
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
    }

    static void global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                       uint32_t) {
        Impl& impl = *static_cast<Impl*>(data);
        if (std::strcmp(interface, wl_seat_interface.name) == 0 && impl.seat == nullptr) {
            impl.seat =
                static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
            impl.manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
                wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
        }
    }
    static void global_remove(void*, wl_registry*, uint32_t) {}
};

namespace {
constexpr wl_registry_listener registry_listener = {VirtualKeyboard::Impl::global,
                                                    VirtualKeyboard::Impl::global_remove};
} // namespace

VirtualKeyboard::VirtualKeyboard(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
VirtualKeyboard::~VirtualKeyboard() = default;

std::unique_ptr<VirtualKeyboard> VirtualKeyboard::open(std::string& error) {
    auto impl = std::make_unique<Impl>();
    impl->display = wl_display_connect(nullptr);
    if (impl->display == nullptr) {
        const char* name = std::getenv("WAYLAND_DISPLAY");
        error = std::string("cannot connect to the Wayland display ") + (name ? name : "");
        return nullptr;
    }
    impl->registry = wl_display_get_registry(impl->display);
    wl_registry_add_listener(impl->registry, &registry_listener, impl.get());
    if (wl_display_roundtrip(impl->display) < 0 || impl->seat == nullptr ||
        impl->manager == nullptr) {
        error = "the Wayland compositor offers no virtual keyboard (zwp_virtual_keyboard_v1)";
        return nullptr;
    }
    impl->keyboard =
        zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(impl->manager, impl->seat);
    if (wl_display_roundtrip(impl->display) < 0) {
        error = "the Wayland compositor refuses vrway a virtual keyboard";
        return nullptr;
    }
    // A keyboard without a keymap must never be the seat's: a client told
    // of it would get keys it cannot read (wev crashes). It has one from
    // the start, with the modifier keys alone.
    std::unique_ptr<VirtualKeyboard> keyboard(new VirtualKeyboard(std::move(impl)));
    if (!keyboard->send_keymap({})) {
        error = "the Wayland compositor does not take vrway's keymap";
        return nullptr;
    }
    return keyboard;
}

bool VirtualKeyboard::send_keymap(const std::vector<uint32_t>& keysyms) {
    const std::string text = macro_keymap(keysyms);
    const int fd = memfd_create("vrway-keymap", MFD_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // The compositor maps the size given, terminator included.
    const bool written =
        write(fd, text.c_str(), text.size() + 1) == static_cast<ssize_t>(text.size() + 1);
    if (written) {
        zwp_virtual_keyboard_v1_keymap(impl_->keyboard, keymap_xkb_v1, fd,
                                       static_cast<uint32_t>(text.size() + 1));
    }
    // The keymap is the compositor's before the first key: a key sent with
    // it unread would be read with the keymap before.
    const bool taken = written && wl_display_roundtrip(impl_->display) >= 0;
    close(fd);
    if (taken) {
        keysyms_ = keysyms;
        ++keymaps_sent_;
    }
    return taken;
}

bool VirtualKeyboard::type_run(const std::vector<KeyStroke>& run) {
    std::vector<uint32_t> needed;
    for (const KeyStroke& stroke : run) {
        if (std::find(needed.begin(), needed.end(), stroke.keysym) == needed.end()) {
            needed.push_back(stroke.keysym);
        }
    }
    const bool held = std::all_of(needed.begin(), needed.end(), [this](uint32_t keysym) {
        return std::find(keysyms_.begin(), keysyms_.end(), keysym) != keysyms_.end();
    });
    if (!held && !send_keymap(needed)) {
        return false;
    }
    uint32_t mask = 0;
    zwp_virtual_keyboard_v1_modifiers(impl_->keyboard, 0, 0, 0, 0);
    for (const KeyStroke& stroke : run) {
        const uint32_t wanted = modifier_mask(stroke.modifiers);
        if (wanted != mask) {
            zwp_virtual_keyboard_v1_modifiers(impl_->keyboard, wanted, 0, 0, 0);
            mask = wanted;
        }
        const auto index = static_cast<uint32_t>(
            std::find(keysyms_.begin(), keysyms_.end(), stroke.keysym) - keysyms_.begin());
        const auto time = static_cast<uint32_t>(now_ms());
        zwp_virtual_keyboard_v1_key(impl_->keyboard, time, index + 1, key_pressed);
        zwp_virtual_keyboard_v1_key(impl_->keyboard, time, index + 1, key_released);
    }
    if (mask != 0) {
        zwp_virtual_keyboard_v1_modifiers(impl_->keyboard, 0, 0, 0, 0);
    }
    return wl_display_flush(impl_->display) >= 0 || errno == EAGAIN;
}

bool VirtualKeyboard::type(const std::vector<KeyStroke>& strokes) {
    for (const std::vector<KeyStroke>& run : keymap_runs(strokes)) {
        if (!type_run(run)) {
            return false;
        }
    }
    // Every key is the compositor's before the next trigger is taken.
    return wl_display_roundtrip(impl_->display) >= 0;
}
