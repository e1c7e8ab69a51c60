// A Wayland window that logs every key pressed in it, for vrway's tests and
// benchmark: one line per press on standard output, flushed at once,
//   key <microseconds, CLOCK_MONOTONIC> <depressed modifier mask> <text>
// where text is the character typed (UTF-8) or the keysym's name, and
//   mapped
// once the window is on screen (and, being new, has the focus), and
//   focus
// each time the keyboard enters it. A keyboard told without a keymap is
// read as giving no text ("?").
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "xdg-shell-client-protocol.h"

namespace {

// Shared by every listener through its data pointer and owned by main on the stack; keymap and xkb
// stay null until the compositor sends a keymap that compiles.
struct State {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wm_base = nullptr;
    wl_seat* seat = nullptr;
    wl_keyboard* keyboard = nullptr;
    wl_surface* surface = nullptr;
    wl_buffer* buffer = nullptr;
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* keymap = nullptr;
    xkb_state* xkb = nullptr;
    // Taken from each modifiers event and printed with every key, whether or not a keymap has
    // arrived.
    uint32_t depressed = 0;
    // Set by configure when it attaches the first buffer and cleared by main once a roundtrip
    // shows the compositor has handled that commit.
    bool mapping = false; // the first buffer is attached, not yet known to be seen
};

long long now_us() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Whole seconds become microseconds and the nanoseconds are truncated, so 2 s and 500,999 ns
    // give 2,000,500.
    return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// Maps the keymap the compositor passes, compiles it and swaps it in; if the map or the compile
// fails, the previous keymap and state, or none, stay in use.
void keymap(void* data, wl_keyboard*, uint32_t, int32_t fd, uint32_t size) {
    State& s = *static_cast<State*>(data);
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    // The descriptor can be closed at once, because the mapping keeps the contents readable until
    // munmap.
    close(fd);
    if (map == MAP_FAILED) {
        return;
    }
    // The length stops at the first NUL but never goes past size, so a keymap sent with a trailing
    // NUL is read without it.
    xkb_keymap* next = xkb_keymap_new_from_buffer(
        s.context, static_cast<const char*>(map), strnlen(static_cast<const char*>(map), size),
        XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    munmap(map, size);
    if (next == nullptr) {
        return;
    }
    // The old state goes before the keymap it was built from; the new state starts with no
    // modifiers until the next modifiers event.
    xkb_state_unref(s.xkb);
    xkb_keymap_unref(s.keymap);
    s.keymap = next;
    s.xkb = xkb_state_new(next);
}

// Prints one line on each enter, including the first one after mapping.
void enter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {
    std::printf("focus\n");
    std::fflush(stdout);
}

void leave(void*, wl_keyboard*, uint32_t, wl_surface*) {}

// Ignores releases; the time is read before the text is worked out, so the lookup does not delay
// the stamp.
void key(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t code, uint32_t state) {
    State& s = *static_cast<State*>(data);
    if (state != WL_KEYBOARD_KEY_STATE_PRESSED) {
        return;
    }
    const long long at = now_us();
    char text[64] = "?";
    if (s.xkb != nullptr) {
        // Wayland sends evdev codes and xkb numbers keys 8 higher, so evdev 30 is looked up as 38.
        const xkb_keycode_t keycode = code + 8;
        // Empty output, or a control character (below 20h, or 7Fh), is replaced by the keysym's
        // name in angle brackets, so Return, which types "\r", is logged as "<Return>".
        if (xkb_state_key_get_utf8(s.xkb, keycode, text, sizeof text) <= 0 ||
            static_cast<unsigned char>(text[0]) < 0x20 || text[0] == 0x7F) {
            xkb_keysym_get_name(xkb_state_key_get_one_sym(s.xkb, keycode), text, sizeof text);
            // Shifts the name one byte right to free the first byte for '<'; the closing '>' is
            // appended only as far as the buffer has room.
            std::memmove(text + 1, text, sizeof text - 2);
            text[0] = '<';
            std::strncat(text, ">", sizeof text - std::strlen(text) - 1);
        }
    }
    std::printf("key %lld %u %s\n", at, s.depressed, text);
    std::fflush(stdout);
}

// Keeps the depressed mask for the log and gives xkb all the masks, so a later key's text reflects
// Shift or Caps Lock.
void modifiers(void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched,
               uint32_t locked, uint32_t group) {
    State& s = *static_cast<State*>(data);
    s.depressed = depressed;
    if (s.xkb != nullptr) {
        xkb_state_update_mask(s.xkb, depressed, latched, locked, 0, 0, group);
    }
}

void repeat_info(void*, wl_keyboard*, int32_t, int32_t) {}

// The entries follow the order of the wl_keyboard events, which is how libwayland matches
// handlers.
constexpr wl_keyboard_listener keyboard_listener = {keymap, enter,     leave,
                                                    key,    modifiers, repeat_info};

// Makes a keyboard only when the seat gains one and none is held, and destroys it when the seat
// loses it, so repeated capability events create no duplicates.
void capabilities(void* data, wl_seat* seat, uint32_t caps) {
    State& s = *static_cast<State*>(data);
    const bool has_keyboard = (caps & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
    if (has_keyboard && s.keyboard == nullptr) {
        s.keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(s.keyboard, &keyboard_listener, &s);
    } else if (!has_keyboard && s.keyboard != nullptr) {
        wl_keyboard_destroy(s.keyboard);
        s.keyboard = nullptr;
    }
}

void seat_name(void*, wl_seat*, const char*) {}

constexpr wl_seat_listener seat_listener = {capabilities, seat_name};

// xdg-shell expects every ping to be answered with a pong carrying the same serial.
void ping(void*, xdg_wm_base* base, uint32_t serial) {
    xdg_wm_base_pong(base, serial);
}

constexpr xdg_wm_base_listener wm_base_listener = {ping};

// Binds the compositor at version 4, shm and xdg_wm_base at version 1, and only the first seat
// announced, at version 5; the wm_base listener is added at once so no ping goes unanswered.
void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    State& s = *static_cast<State*>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
        s.compositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
        s.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
        s.wm_base =
            static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
        xdg_wm_base_add_listener(s.wm_base, &wm_base_listener, &s);
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && s.seat == nullptr) {
        s.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 5));
        wl_seat_add_listener(s.seat, &seat_listener, &s);
    }
}

void global_remove(void*, wl_registry*, uint32_t) {}

constexpr wl_registry_listener registry_listener = {global, global_remove};

// A small white buffer, so that the window is mapped and can take focus.
wl_buffer* white_buffer(wl_shm* shm) {
    // 64 × 64 pixels at 4 bytes each gives a stride of 256 and a size of 16384 bytes.
    constexpr int width = 64, height = 64, stride = width * 4, size = stride * height;
    const int fd = memfd_create("key-log", MFD_CLOEXEC);
    // Gives null when no memory file can be made or sized.
    if (fd < 0 || ftruncate(fd, size) != 0) {
        return nullptr;
    }
    void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // Writing FFh into every byte makes each XRGB pixel white; if the map fails the buffer is
    // still made, holding the zeros that ftruncate put there.
    if (pixels != MAP_FAILED) {
        std::memset(pixels, 0xFF, size);
        munmap(pixels, size);
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
    wl_buffer* buffer =
        wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps its own hold on the shared memory, so the pool and the descriptor can be
    // released here.
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

// Acknowledges each configure before committing, makes the buffer only on the first configure and
// attaches it again on every later one.
void configure(void* data, xdg_surface* surface, uint32_t serial) {
    State& s = *static_cast<State*>(data);
    xdg_surface_ack_configure(surface, serial);
    const bool first = s.buffer == nullptr;
    if (first) {
        s.buffer = white_buffer(s.shm);
    }
    wl_surface_attach(s.surface, s.buffer, 0, 0);
    wl_surface_commit(s.surface);
    // Once set, this stays true until main clears it.
    s.mapping = s.mapping || first;
}

constexpr xdg_surface_listener surface_listener = {configure};

void toplevel_configure(void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {}
void toplevel_close(void*, xdg_toplevel*) {}
void toplevel_bounds(void*, xdg_toplevel*, int32_t, int32_t) {}
void toplevel_capabilities(void*, xdg_toplevel*, wl_array*) {}

constexpr xdg_toplevel_listener toplevel_listener = {toplevel_configure, toplevel_close,
                                                     toplevel_bounds, toplevel_capabilities};

} // namespace

int main() {
    State s;
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "wayland_key_log: no Wayland display\n");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, &s);
    // One roundtrip delivers every global announced so far, so the checks below see all the
    // bindings; a seat is not required.
    wl_display_roundtrip(display);
    if (s.compositor == nullptr || s.shm == nullptr || s.wm_base == nullptr) {
        std::fprintf(stderr, "wayland_key_log: the compositor lacks xdg-shell or shm\n");
        return 1;
    }
    s.surface = wl_compositor_create_surface(s.compositor);
    xdg_surface* shell_surface = xdg_wm_base_get_xdg_surface(s.wm_base, s.surface);
    xdg_surface_add_listener(shell_surface, &surface_listener, &s);
    xdg_toplevel* toplevel = xdg_surface_get_toplevel(shell_surface);
    xdg_toplevel_add_listener(toplevel, &toplevel_listener, &s);
    xdg_toplevel_set_title(toplevel, "key log");
    // The first commit carries no buffer, which asks the compositor for the first configure; a
    // buffer may only be attached after it has been acknowledged.
    wl_surface_commit(s.surface);
    while (wl_display_dispatch(display) >= 0) {
        // After the dispatch in which configure attached the first buffer, the extra roundtrip
        // makes sure the compositor has handled that commit before "mapped" is printed.
        if (s.mapping && wl_display_roundtrip(display) >= 0) {
            s.mapping = false;
            std::printf("mapped\n");
            std::fflush(stdout);
        }
    }
    // Reached only when dispatching fails, for instance when the connection is lost.
    return 0;
}
