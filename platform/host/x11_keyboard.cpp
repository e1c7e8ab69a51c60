#include "platform/host/x11_keyboard.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <set>
#include <time.h>

namespace {

[[nodiscard]] int64_t now_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// How long the user may hold a trigger's modifiers before the macro is
// typed with them let go.
constexpr int64_t modifier_wait_ms = 1000;
// The spare keycodes keep a macro's missing characters this long after
// it, so that the receiving programs read them before they are gone.
constexpr int64_t spare_keep_ms = 300;

int last_error = 0;

int note_error(Display*, XErrorEvent* error) {
    last_error = error->error_code;
    return 0;
}

const unsigned modifier_masks[8] = {ShiftMask, LockMask, ControlMask, Mod1Mask,
                                    Mod2Mask,  Mod3Mask, Mod4Mask,    Mod5Mask};

// Where a keysym sits in the layout: the key and the modifiers of its level.
struct KeySpot {
    KeyCode code = 0;
    unsigned mask = 0;
};

// What is grabbed for one trigger.
struct GrabSpec {
    KeyCode code = 0;
    unsigned mask = 0; // the trigger's own modifiers
    std::string key;
    std::string reason; // set when it cannot be grabbed
};

} // namespace

// The core keyboard mapping and the modifiers the adapter works with.
struct Layout {
    int min_code = 8;
    int max_code = 255;
    int per_code = 0;
    std::vector<KeySym> syms;
    unsigned caps_mask = LockMask, num_mask = 0, scroll_mask = 0;
    unsigned alt_mask = 0, level3_mask = 0;
    KeyCode shift_code = 0, ctrl_code = 0, alt_code = 0, level3_code = 0;
    std::vector<KeyCode> modifier_codes; // keys on modifiers other than the locks

    [[nodiscard]] KeySym sym(int code, int column) const {
        return column < per_code
                   ? syms[static_cast<std::size_t>((code - min_code) * per_code + column)]
                   : NoSymbol;
    }
    [[nodiscard]] bool empty_key(int code) const {
        for (int column = 0; column < per_code; ++column) {
            if (sym(code, column) != NoSymbol) {
                return false;
            }
        }
        return true;
    }
    [[nodiscard]] unsigned lock_masks() const { return caps_mask | num_mask | scroll_mask; }
    bool operator==(const Layout&) const = default;
};

struct X11Keyboard::Impl {
    Display* display = nullptr;
    Window root = 0;
    int xkb_event = 0;
    Layout layout;
    std::map<uint16_t, GrabSpec> grabs;
    // Spare keycodes: a run with no keysyms in the layout, lent to the
    // characters a macro needs that no key types.
    std::vector<KeyCode> spares;
    std::vector<KeySym> lent; // what each spare holds now (NoSymbol: nothing)
    int64_t restore_at = -1;
    unsigned* changes = nullptr;
    bool* verbose = nullptr;

    void read_layout();
    [[nodiscard]] bool is_spare(int code) const {
        return std::find(spares.begin(), spares.end(), code) != spares.end();
    }
    [[nodiscard]] KeySpot find(KeySym sym, bool with_spares) const;
    [[nodiscard]] GrabSpec spec_of(uint16_t trigger) const;
    [[nodiscard]] std::vector<unsigned> lock_combinations() const;
    bool grab_spec(const GrabSpec& spec);
    void ungrab_spec(const GrabSpec& spec);
    void refresh_mapping();
    void choose_spares();
    void lend(const std::vector<KeySym>& wanted);
    void restore_spares();
    void press(KeyCode code, bool down) {
        XTestFakeKeyEvent(display, code, down ? True : False, 0);
    }
    void type_stroke(const KeyStroke& stroke, const KeySpot& spot);
};

void X11Keyboard::Impl::read_layout() {
    Layout fresh;
    XDisplayKeycodes(display, &fresh.min_code, &fresh.max_code);
    const int count = fresh.max_code - fresh.min_code + 1;
    KeySym* syms =
        XGetKeyboardMapping(display, static_cast<KeyCode>(fresh.min_code), count, &fresh.per_code);
    if (syms != nullptr) {
        fresh.syms.assign(syms, syms + count * fresh.per_code);
        XFree(syms);
    }
    XModifierKeymap* map = XGetModifierMapping(display);
    for (int mod = 0; map != nullptr && mod < 8; ++mod) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            const KeyCode code = map->modifiermap[mod * map->max_keypermod + i];
            if (code == 0) {
                continue;
            }
            const KeySym sym = XkbKeycodeToKeysym(display, code, 0, 0);
            const unsigned mask = modifier_masks[mod];
            if (sym == XK_Num_Lock) {
                fresh.num_mask = mask;
            } else if (sym == XK_Scroll_Lock) {
                fresh.scroll_mask = mask;
            } else if (sym == XK_Alt_L) {
                fresh.alt_mask = mask;
                fresh.alt_code = code;
            } else if (sym == XK_ISO_Level3_Shift) {
                fresh.level3_mask = mask;
                fresh.level3_code = code;
            } else if (sym == XK_Shift_L || (sym == XK_Shift_R && fresh.shift_code == 0)) {
                fresh.shift_code = code;
            } else if (sym == XK_Control_L || (sym == XK_Control_R && fresh.ctrl_code == 0)) {
                fresh.ctrl_code = code;
            }
            if (mask != LockMask && sym != XK_Num_Lock && sym != XK_Scroll_Lock) {
                fresh.modifier_codes.push_back(code);
            }
        }
    }
    if (map != nullptr) {
        XFreeModifiermap(map);
    }
    layout = std::move(fresh);
}

KeySpot X11Keyboard::Impl::find(KeySym sym, bool with_spares) const {
    // Columns of the core mapping: group 1 levels 1 and 2, then levels 3
    // and 4 (reached with the level-3 shift, AltGr).
    struct Column {
        int index;
        unsigned mask;
    };
    const Column columns[] = {
        {0, 0}, {1, ShiftMask}, {4, layout.level3_mask}, {5, layout.level3_mask | ShiftMask}};
    for (const Column& column : columns) {
        if (column.index >= 4 && layout.level3_mask == 0) {
            break;
        }
        for (int code = layout.min_code; code <= layout.max_code; ++code) {
            if (!with_spares && is_spare(code)) {
                continue;
            }
            if (layout.sym(code, column.index) == sym) {
                return {static_cast<KeyCode>(code), column.mask};
            }
        }
    }
    return {};
}

namespace {

[[nodiscard]] std::string hex_key(uint16_t key) {
    const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (int shift = 12; shift >= 0; shift -= 4) {
        text += digits[key >> shift & 0xF];
    }
    return text + "h";
}

[[nodiscard]] std::string sym_name(KeySym sym) {
    const char* name = XKeysymToString(sym);
    return name != nullptr ? name : "keysym " + hex_key(static_cast<uint16_t>(sym));
}

} // namespace

GrabSpec X11Keyboard::Impl::spec_of(uint16_t trigger) const {
    GrabSpec spec;
    const KeyStroke stroke = key_stroke(trigger);
    if (stroke.keysym == 0) {
        spec.reason = "no desktop key gives this PC key";
        return spec;
    }
    const KeySpot spot = find(stroke.keysym, false);
    if (spot.code == 0) {
        spec.reason = "no key of this keyboard types " + sym_name(stroke.keysym);
        return spec;
    }
    if ((stroke.modifiers & stroke_alt) != 0 && layout.alt_mask == 0) {
        spec.reason = "Alt_L is on no modifier";
        return spec;
    }
    spec.code = spot.code;
    spec.mask = spot.mask;
    std::string prefix;
    if ((stroke.modifiers & stroke_ctrl) != 0) {
        spec.mask |= ControlMask;
        prefix += "Ctrl+";
    }
    if ((stroke.modifiers & stroke_alt) != 0) {
        spec.mask |= layout.alt_mask;
        prefix += "Alt+";
    }
    if ((stroke.modifiers & stroke_shift) != 0) {
        spec.mask |= ShiftMask;
        prefix += "Shift+";
    }
    spec.key = prefix + sym_name(stroke.keysym) + " (keycode " + std::to_string(spot.code) + ")";
    return spec;
}

std::vector<unsigned> X11Keyboard::Impl::lock_combinations() const {
    std::set<unsigned> masks{0};
    for (const unsigned lock : {layout.caps_mask, layout.num_mask, layout.scroll_mask}) {
        std::set<unsigned> more = masks;
        for (const unsigned mask : masks) {
            more.insert(mask | lock);
        }
        masks = more;
    }
    return {masks.begin(), masks.end()};
}

bool X11Keyboard::Impl::grab_spec(const GrabSpec& spec) {
    XSync(display, False);
    last_error = 0;
    for (const unsigned locks : lock_combinations()) {
        XGrabKey(display, spec.code, spec.mask | locks, root, False, GrabModeAsync, GrabModeSync);
    }
    XSync(display, False);
    if (last_error != 0) {
        ungrab_spec(spec);
        return false;
    }
    return true;
}

void X11Keyboard::Impl::ungrab_spec(const GrabSpec& spec) {
    for (const unsigned locks : lock_combinations()) {
        XUngrabKey(display, spec.code, spec.mask | locks, root);
    }
}

void X11Keyboard::Impl::refresh_mapping() {
    const Layout before = layout;
    read_layout();
    // The spares stay ours while they hold nothing but what was lent.
    for (std::size_t i = 0; i < spares.size(); ++i) {
        const KeySym held = layout.sym(spares[i], 0);
        if (held != lent[i] ||
            layout.sym(spares[i], 1) != (lent[i] == NoSymbol ? NoSymbol : lent[i])) {
            spares.clear();
            lent.clear();
            restore_at = -1;
            break;
        }
    }
    const bool locks_moved = before.lock_masks() != layout.lock_masks();
    // Only the grabs whose key or modifiers moved are made again; a change
    // of the lent spares moves none.
    for (auto& [trigger, spec] : grabs) {
        const GrabSpec now = spec_of(trigger);
        if (!locks_moved && now.code == spec.code && now.mask == spec.mask) {
            continue;
        }
        Layout current = layout;
        layout = before;
        ungrab_spec(spec);
        layout = current;
        if (*verbose) {
            std::fprintf(stderr, "vrx: regrab %s\n", hex_key(trigger).c_str());
        }
        spec = now;
        if (spec.code != 0 && !grab_spec(spec)) {
            spec.code = 0;
        }
    }
}

void X11Keyboard::Impl::choose_spares() {
    // The longest run of keycodes with nothing on them, so that one
    // mapping request covers them all and touches no other key.
    int best_first = 0, best_length = 0, first = 0, length = 0;
    for (int code = layout.min_code; code <= layout.max_code; ++code) {
        if (layout.empty_key(code)) {
            first = length == 0 ? code : first;
            ++length;
            if (length > best_length) {
                best_first = first;
                best_length = length;
            }
        } else {
            length = 0;
        }
    }
    spares.clear();
    for (int i = 0; i < best_length; ++i) {
        spares.push_back(static_cast<KeyCode>(best_first + i));
    }
    lent.assign(spares.size(), NoSymbol);
}

void X11Keyboard::Impl::lend(const std::vector<KeySym>& wanted) {
    std::vector<KeySym> syms;
    for (std::size_t i = 0; i < spares.size(); ++i) {
        lent[i] = i < wanted.size() ? wanted[i] : NoSymbol;
        syms.push_back(lent[i]);
        syms.push_back(lent[i]);
    }
    XChangeKeyboardMapping(display, spares.front(), 2, syms.data(),
                           static_cast<int>(spares.size()));
    ++*changes;
    if (*verbose) {
        std::fprintf(stderr, "vrx: keymap change %u: %zu spare keys lent\n", *changes,
                     std::min(wanted.size(), spares.size()));
    }
    read_layout();
}

void X11Keyboard::Impl::restore_spares() {
    restore_at = -1;
    if (spares.empty() ||
        std::all_of(lent.begin(), lent.end(), [](KeySym s) { return s == NoSymbol; })) {
        return;
    }
    lend({});
    XFlush(display);
}

void X11Keyboard::Impl::type_stroke(const KeyStroke& stroke, const KeySpot& spot) {
    unsigned mask = spot.mask;
    mask |= (stroke.modifiers & stroke_shift) != 0 ? ShiftMask : 0;
    const KeyCode held[] = {
        (mask & ShiftMask) != 0 ? layout.shift_code : KeyCode{0},
        (stroke.modifiers & stroke_ctrl) != 0 ? layout.ctrl_code : KeyCode{0},
        (stroke.modifiers & stroke_alt) != 0 ? layout.alt_code : KeyCode{0},
        (mask & layout.level3_mask) != 0 && layout.level3_mask != 0 ? layout.level3_code
                                                                    : KeyCode{0},
    };
    for (const KeyCode code : held) {
        if (code != 0) {
            press(code, true);
        }
    }
    press(spot.code, true);
    press(spot.code, false);
    for (int i = 3; i >= 0; --i) {
        if (held[i] != 0) {
            press(held[i], false);
        }
    }
}

X11Keyboard::X11Keyboard(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
    impl_->changes = &mapping_changes_;
    impl_->verbose = &verbose_;
}

X11Keyboard::~X11Keyboard() {
    if (impl_->display == nullptr) {
        return;
    }
    for (const auto& [trigger, spec] : impl_->grabs) {
        if (spec.code != 0) {
            impl_->ungrab_spec(spec);
        }
    }
    impl_->restore_spares();
    XCloseDisplay(impl_->display);
}

std::unique_ptr<X11Keyboard> X11Keyboard::open(std::string& error) {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || name[0] == '\0') {
        error = "no X display: $DISPLAY is not set";
        return nullptr;
    }
    Display* display = XOpenDisplay(name);
    if (display == nullptr) {
        error = std::string("cannot open X display ") + name;
        return nullptr;
    }
    int event = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error_base, &major, &minor)) {
        XCloseDisplay(display);
        error = std::string("X display ") + name + " has no XTest extension";
        return nullptr;
    }
    int opcode = 0, xkb_event = 0;
    major = XkbMajorVersion;
    minor = XkbMinorVersion;
    if (!XkbQueryExtension(display, &opcode, &xkb_event, &error_base, &major, &minor)) {
        XCloseDisplay(display);
        error = std::string("X display ") + name + " has no XKB extension";
        return nullptr;
    }
    XSetErrorHandler(note_error);
    // Typing goes on even while another client holds the server.
    XTestGrabControl(display, True);
    XkbSelectEvents(display, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbMapNotifyMask,
                    XkbNewKeyboardNotifyMask | XkbMapNotifyMask);
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(display, True, &detectable);
    auto impl = std::make_unique<Impl>();
    impl->display = display;
    impl->root = DefaultRootWindow(display);
    impl->xkb_event = xkb_event;
    impl->read_layout();
    return std::unique_ptr<X11Keyboard>(new X11Keyboard(std::move(impl)));
}

int X11Keyboard::fd() const {
    return ConnectionNumber(impl_->display);
}

DesktopKeyboard::Grab X11Keyboard::describe(uint16_t trigger) {
    const GrabSpec spec = impl_->spec_of(trigger);
    return {spec.code != 0, spec.key, spec.reason};
}

DesktopKeyboard::Grab X11Keyboard::grab(uint16_t trigger) {
    GrabSpec spec = impl_->spec_of(trigger);
    if (spec.code != 0 && !impl_->grab_spec(spec)) {
        spec.reason = "taken by another program";
        spec.code = 0;
    }
    if (verbose_) {
        std::fprintf(stderr, "vrx: grab %s: %s\n", hex_key(trigger).c_str(),
                     spec.code != 0 ? spec.key.c_str() : spec.reason.c_str());
    }
    impl_->grabs[trigger] = spec;
    XFlush(impl_->display);
    return {spec.code != 0, spec.key, spec.reason};
}

void X11Keyboard::release(uint16_t trigger) {
    const auto found = impl_->grabs.find(trigger);
    if (found == impl_->grabs.end()) {
        return;
    }
    if (found->second.code != 0) {
        impl_->ungrab_spec(found->second);
    }
    if (verbose_) {
        std::fprintf(stderr, "vrx: release %s\n", hex_key(trigger).c_str());
    }
    impl_->grabs.erase(found);
    XFlush(impl_->display);
}

std::vector<uint16_t> X11Keyboard::take() {
    Impl& x = *impl_;
    std::vector<uint16_t> pressed;
    bool remapped = false;
    while (XPending(x.display) > 0) {
        XEvent event;
        XNextEvent(x.display, &event);
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
            remapped = true;
        } else if (event.type == x.xkb_event) {
            remapped = true;
        } else if (event.type == KeyPress) {
            const unsigned state = event.xkey.state & ~x.layout.lock_masks() & 0xFF;
            for (const auto& [trigger, spec] : x.grabs) {
                if (spec.code == event.xkey.keycode && spec.mask == state) {
                    pressed.push_back(trigger);
                    break;
                }
            }
            if (!pressed.empty()) {
                // The trigger's grab froze the keyboard at its press, so
                // that nothing after it got past: the grab is made one that
                // outlasts the trigger's release, and the keyboard thawed.
                // What follows comes to vrx, to be held back for type().
                XGrabKeyboard(x.display, x.root, False, GrabModeAsync, GrabModeAsync,
                              event.xkey.time);
                XAllowEvents(x.display, AsyncKeyboard, CurrentTime);
                XFlush(x.display);
                break;
            }
            XAllowEvents(x.display, AsyncKeyboard, CurrentTime);
        }
    }
    if (remapped) {
        x.refresh_mapping();
    }
    if (x.restore_at >= 0 && now_ms() >= x.restore_at) {
        x.restore_spares();
    }
    return pressed;
}

int X11Keyboard::wake_in_ms() const {
    // Events Xlib has read already (while waiting for a reply) no longer
    // make the descriptor readable.
    if (XQLength(impl_->display) > 0) {
        return 0;
    }
    if (impl_->restore_at < 0) {
        return -1;
    }
    return static_cast<int>(std::max<int64_t>(impl_->restore_at - now_ms(), 0));
}

namespace {

// The keys among `codes` that are down now.
[[nodiscard]] std::vector<KeyCode> keys_down(Display* display, const std::vector<KeyCode>& codes) {
    char keys[32];
    XQueryKeymap(display, keys);
    std::vector<KeyCode> down;
    for (const KeyCode code : codes) {
        if ((keys[code / 8] >> (code % 8) & 1) != 0) {
            down.push_back(code);
        }
    }
    return down;
}

} // namespace

void X11Keyboard::type(uint16_t trigger, const std::vector<KeyStroke>& strokes) {
    Impl& x = *impl_;
    const KeyCode trigger_code = x.grabs.count(trigger) != 0 ? x.grabs[trigger].code : KeyCode{0};
    // Until the modifiers are let go the keyboard is still ours (the
    // trigger's grab is active): the user's keys come here and are held
    // back, to follow the macro.
    std::vector<XKeyEvent> held_back;
    bool trigger_down = true;
    bool remapped = false;
    const int64_t deadline = now_ms() + modifier_wait_ms;
    // Takes what has come to vrx: the user's keys into held_back.
    const auto take_events = [&] {
        while (XPending(x.display) > 0) {
            XEvent event;
            XNextEvent(x.display, &event);
            if (event.xkey.keycode == trigger_code && trigger_down &&
                (event.type == KeyPress || event.type == KeyRelease)) {
                // The trigger's own repeats and release: nothing to hand on.
                trigger_down = event.type == KeyPress;
            } else if (event.type == KeyPress || event.type == KeyRelease) {
                held_back.push_back(event.xkey);
            } else if (event.type == MappingNotify) {
                XRefreshKeyboardMapping(&event.xmapping);
                remapped = true;
            } else if (event.type == x.xkb_event) {
                remapped = true;
            }
        }
    };
    for (;;) {
        take_events();
        const std::vector<KeyCode> held = keys_down(x.display, x.layout.modifier_codes);
        if (held.empty()) {
            break;
        }
        const int64_t left = deadline - now_ms();
        if (left <= 0) {
            // Typed anyway, with the modifiers logically let go: the key's
            // own release later finds it up, so nothing stays stuck.
            for (const KeyCode code : held) {
                x.press(code, false);
            }
            break;
        }
        pollfd polled{fd(), POLLIN, 0};
        poll(&polled, 1, static_cast<int>(std::min<int64_t>(left, 10)));
    }
    // The rest happens with the server held, so that no other client's
    // keys (XTest ones included) come in between.
    XGrabServer(x.display);
    XUngrabKeyboard(x.display, CurrentTime);
    // Keys that reached vrx while its grab still stood are on their way
    // to it or in Xlib's queue: taken now, or they would be lost, since
    // only the grab's owner ever sees them.
    XSync(x.display, False);
    take_events();
    if (remapped) {
        x.refresh_mapping();
    }
    // A trigger key still down would make the macro's own press of that
    // key a repeat, which the server drops: it is let go first.
    if (trigger_code != 0 && !keys_down(x.display, {trigger_code}).empty()) {
        x.press(trigger_code, false);
    }
    XkbStateRec state{};
    XkbGetState(x.display, XkbUseCoreKbd, &state);
    // Caps Lock, Num Lock and a locked group would change what the keys type.
    if (state.locked_mods != 0) {
        XkbLockModifiers(x.display, XkbUseCoreKbd, 0xFF, 0);
    }
    if (state.locked_group != 0) {
        XkbLockGroup(x.display, XkbUseCoreKbd, 0);
    }

    // Where each stroke's key is; the characters no key types get spare
    // keycodes, one mapping request for as many as the spares hold.
    std::vector<KeySpot> spots;
    std::vector<KeySym> missing;
    for (const KeyStroke& stroke : strokes) {
        const KeySpot spot = x.find(stroke.keysym, true);
        spots.push_back(spot);
        if (spot.code == 0 &&
            std::find(missing.begin(), missing.end(), stroke.keysym) == missing.end()) {
            missing.push_back(stroke.keysym);
        }
    }
    if (!missing.empty() && x.spares.empty()) {
        x.choose_spares();
    }
    std::set<KeyCode> typed_codes;
    for (const KeySpot& spot : spots) {
        typed_codes.insert(spot.code);
    }
    // Keys the macro types that are triggers are let go meanwhile, so that
    // they reach the window and start nothing.
    std::vector<GrabSpec> paused;
    for (const auto& [key, spec] : x.grabs) {
        if (spec.code != 0 && typed_codes.count(spec.code) != 0) {
            paused.push_back(spec);
            x.ungrab_spec(spec);
        }
    }
    std::size_t lent_from = 0; // the first missing character not yet lent
    for (std::size_t i = 0; i < strokes.size(); ++i) {
        KeySpot spot = spots[i];
        if (spot.code == 0 && !x.spares.empty()) {
            spot = x.find(strokes[i].keysym, true);
            if (spot.code == 0) {
                const std::size_t count = std::min(x.spares.size(), missing.size() - lent_from);
                x.lend({missing.begin() + static_cast<std::ptrdiff_t>(lent_from),
                        missing.begin() + static_cast<std::ptrdiff_t>(lent_from + count)});
                lent_from += count;
                spot = x.find(strokes[i].keysym, true);
            }
        }
        if (spot.code != 0) {
            x.type_stroke(strokes[i], spot);
        }
    }
    if (state.locked_mods != 0) {
        XkbLockModifiers(x.display, XkbUseCoreKbd, 0xFF, state.locked_mods);
    }
    if (state.locked_group != 0) {
        XkbLockGroup(x.display, XkbUseCoreKbd, state.locked_group);
    }
    for (const GrabSpec& spec : paused) {
        for (const unsigned locks : x.lock_combinations()) {
            XGrabKey(x.display, spec.code, spec.mask | locks, x.root, False, GrabModeAsync,
                     GrabModeSync);
        }
    }
    // A held-back press of a key that is down now (its release is still
    // on its way) would be a repeat, which the server drops: the key is
    // let go first.
    std::vector<KeyCode> pressed_codes;
    for (const XKeyEvent& key : held_back) {
        pressed_codes.push_back(static_cast<KeyCode>(key.keycode));
    }
    const std::vector<KeyCode> still_down = keys_down(x.display, pressed_codes);
    std::set<KeyCode> down(still_down.begin(), still_down.end());
    for (const XKeyEvent& key : held_back) {
        const auto code = static_cast<KeyCode>(key.keycode);
        if (key.type == KeyPress && down.count(code) != 0) {
            x.press(code, false);
        }
        x.press(code, key.type == KeyPress);
        if (key.type == KeyPress) {
            down.insert(code);
        } else {
            down.erase(code);
        }
    }
    XUngrabServer(x.display);
    XFlush(x.display);
    if (lent_from > 0) {
        x.restore_at = now_ms() + spare_keep_ms;
    }
}
