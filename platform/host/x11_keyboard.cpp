#include "platform/host/x11_keyboard.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <set>
#include <unistd.h>

#include "platform/host/monotonic_clock.h"

namespace {

// How long the user may hold a trigger's modifiers before the macro is
// typed with them let go.
constexpr int64_t modifier_wait_ms = 1000;
// The spare keycodes keep a macro's missing characters this long after
// it, so that the receiving programs read them before they are gone (a
// program reads the mapping when it next looks a key up, which may be
// well after the keys were typed).
constexpr int64_t spare_keep_ms = 1000;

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
    unsigned mask = 0;    // the trigger's own modifiers
    unsigned ignored = 0; // the locks that do not change what the key gives
    std::string key;
    std::string reason; // set when it cannot be grabbed
    bool held = false;  // another program holds the key
};

// A keycode lent to a character no key types: what it held before.
struct Loan {
    KeyCode code = 0;
    KeySym sym = NoSymbol;
    std::vector<KeySym> original;
};

constexpr const char* held_reason = "held by another program";

// Vendor keys (XF86 keysyms: mail, calculator...) that a keyboard rarely
// has; their keycodes may be lent for a moment.
[[nodiscard]] bool is_vendor_sym(KeySym sym) {
    return (sym >> 16) == 0x1008;
}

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
    std::vector<KeyCode> mapped_codes;   // every key on a modifier

    [[nodiscard]] KeySym sym(int code, int column) const {
        return column < per_code
                   ? syms[static_cast<std::size_t>((code - min_code) * per_code + column)]
                   : NoSymbol;
    }
    [[nodiscard]] std::vector<KeySym> row(int code) const {
        std::vector<KeySym> out;
        for (int column = 0; column < per_code; ++column) {
            out.push_back(sym(code, column));
        }
        return out;
    }
    // Num Lock picks the key's level: its second keysym is a keypad one.
    [[nodiscard]] bool num_lock_key(int code) const {
        return IsKeypadKey(sym(code, 1)) && sym(code, 0) != sym(code, 1);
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
    // Keycodes lent to the characters a macro needs that no key types,
    // sorted by keycode; given back at restore_at.
    std::vector<Loan> loans;
    int64_t restore_at = -1;
    Window owner = 0; // the window that holds the one-player selection
    unsigned* changes = nullptr;
    bool* verbose = nullptr;

    void read_layout();
    [[nodiscard]] bool is_spare(int code) const {
        return std::any_of(loans.begin(), loans.end(),
                           [code](const Loan& loan) { return loan.code == code; });
    }
    // The key and level that type `sym`: on the key `preferred` when it
    // does, else the first found.
    [[nodiscard]] KeySpot find(KeySym sym, bool with_spares, int preferred = 0) const;
    [[nodiscard]] GrabSpec spec_of(uint16_t trigger) const;
    [[nodiscard]] static std::vector<unsigned> lock_combinations(unsigned ignored);
    bool grab_spec(const GrabSpec& spec);
    void ungrab_spec(const GrabSpec& spec);
    void refresh_mapping();
    [[nodiscard]] bool may_lend(int code, const std::set<KeySym>& in_use) const;
    void lend(const std::vector<KeySym>& wanted, const std::set<KeySym>& in_use);
    void write_rows(int first, int last, const std::vector<Loan>& rows_of);
    void restore_spares();
    [[nodiscard]] Atom atom(const char* name) const { return XInternAtom(display, name, False); }
    [[nodiscard]] Window player_window() const;
    void publish_held() const;
    [[nodiscard]] bool held_by_player(uint16_t trigger) const;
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
            fresh.mapped_codes.push_back(code);
        }
    }
    if (map != nullptr) {
        XFreeModifiermap(map);
    }
    layout = std::move(fresh);
}

KeySpot X11Keyboard::Impl::find(KeySym sym, bool with_spares, int preferred) const {
    // Columns of the core mapping: group 1 levels 1 and 2, then levels 3
    // and 4 (reached with the level-3 shift, AltGr).
    struct Column {
        int index;
        unsigned mask;
    };
    const Column columns[] = {
        {0, 0}, {1, ShiftMask}, {4, layout.level3_mask}, {5, layout.level3_mask | ShiftMask}};
    for (const bool anywhere : {false, true}) {
        for (const Column& column : columns) {
            // A keypad keysym counts only where Num Lock gives it: the
            // keypad's comma layouts have KP_Decimal on a level 3 that no
            // PC keypad types.
            if (column.index >= 4 && (layout.level3_mask == 0 || IsKeypadKey(sym))) {
                break;
            }
            for (int code = layout.min_code; code <= layout.max_code; ++code) {
                if ((!with_spares && is_spare(code)) || (!anywhere && code != preferred)) {
                    continue;
                }
                if (layout.sym(code, column.index) == sym) {
                    return {static_cast<KeyCode>(code), column.mask};
                }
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
    // A PC scan code of the main block and keypad is the key's place: the
    // keycode 8 above it, on the usual keycodes (the keypad's . and not a
    // second key that types KP_Decimal).
    const uint8_t scan = static_cast<uint8_t>(trigger >> 8);
    const KeySpot spot = find(stroke.keysym, false, scan >= 0x01 && scan <= 0x58 ? scan + 8 : 0);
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
    spec.ignored = layout.lock_masks();
    std::string prefix;
    if (layout.num_lock_key(spot.code)) {
        // A keypad key: Num Lock on gives its second keysym (KP_5, the
        // PC's 4C35h), off its first (KP_Begin, 4C00h); the grab is on
        // that state of Num Lock only, never with Shift in its place.
        spec.ignored &= ~layout.num_mask;
        if ((spot.mask & ShiftMask) != 0) {
            if (layout.num_mask == 0) {
                spec = GrabSpec{};
                spec.reason = "Num_Lock is on no modifier";
                return spec;
            }
            spec.mask = (spot.mask & ~ShiftMask) | layout.num_mask;
            prefix += "NumLock+";
        }
    }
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

std::vector<unsigned> X11Keyboard::Impl::lock_combinations(unsigned ignored) {
    std::set<unsigned> masks{0};
    for (unsigned lock = 1; lock <= 0x80; lock <<= 1) {
        if ((ignored & lock) == 0) {
            continue;
        }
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
    for (const unsigned locks : lock_combinations(spec.ignored)) {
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
    for (const unsigned locks : lock_combinations(spec.ignored)) {
        XUngrabKey(display, spec.code, spec.mask | locks, root);
    }
}

void X11Keyboard::Impl::refresh_mapping() {
    const Layout before = layout;
    read_layout();
    // The lent keys stay ours while they hold what was lent; a new layout
    // (setxkbmap) has replaced them, and they are not given back over it.
    for (const Loan& loan : loans) {
        if (layout.sym(loan.code, 0) != loan.sym) {
            loans.clear();
            restore_at = -1;
            break;
        }
    }
    const bool locks_moved = before.lock_masks() != layout.lock_masks();
    bool held_moved = false;
    // Only the grabs whose key or modifiers moved are made again; a change
    // of the lent spares moves none.
    for (auto& [trigger, spec] : grabs) {
        GrabSpec now = spec_of(trigger);
        const bool same =
            spec.held ? now.key == spec.key : now.code == spec.code && now.mask == spec.mask;
        if (!locks_moved && same) {
            continue;
        }
        if (spec.code != 0) {
            ungrab_spec(spec);
        }
        if (*verbose) {
            std::fprintf(stderr, "vrx: regrab %s\n", hex_key(trigger).c_str());
        }
        if (now.code != 0 && !grab_spec(now)) {
            now.code = 0;
            now.reason = held_reason;
            now.held = true;
        }
        spec = now;
        held_moved = true;
    }
    if (held_moved) {
        publish_held();
    }
}

bool X11Keyboard::Impl::may_lend(int code, const std::set<KeySym>& in_use) const {
    for (const Loan& loan : loans) {
        if (loan.code == code) {
            return in_use.count(loan.sym) == 0;
        }
    }
    if (std::find(layout.mapped_codes.begin(), layout.mapped_codes.end(), code) !=
        layout.mapped_codes.end()) {
        return false;
    }
    for (const auto& [trigger, spec] : grabs) {
        if (spec.code == code) {
            return false;
        }
    }
    for (int column = 0; column < layout.per_code; ++column) {
        const KeySym sym = layout.sym(code, column);
        if (sym != NoSymbol && !is_vendor_sym(sym)) {
            return false;
        }
    }
    return true;
}

void X11Keyboard::Impl::write_rows(int first, int last, const std::vector<Loan>& rows_of) {
    // Keys of the range that change nothing are written as they are, so
    // that one request covers every key that does.
    std::vector<KeySym> syms;
    for (int code = first; code <= last; ++code) {
        std::vector<KeySym> row = layout.row(code);
        for (const Loan& loan : rows_of) {
            if (loan.code == code) {
                row = loan.original;
            }
        }
        row.resize(static_cast<std::size_t>(layout.per_code), NoSymbol);
        syms.insert(syms.end(), row.begin(), row.end());
    }
    XChangeKeyboardMapping(display, first, layout.per_code, syms.data(), last - first + 1);
    ++*changes;
}

void X11Keyboard::Impl::lend(const std::vector<KeySym>& wanted, const std::set<KeySym>& in_use) {
    // The shortest run of keycodes holding a key that may be lent for each
    // wanted character: one mapping request, one key per character, and
    // the characters lent before that the macro types stay where they are.
    std::vector<bool> lendable(static_cast<std::size_t>(layout.max_code) + 1, false);
    for (int code = layout.min_code; code <= layout.max_code; ++code) {
        lendable[static_cast<std::size_t>(code)] = may_lend(code, in_use);
    }
    int best_first = 0, best_last = -1;
    for (int first = layout.min_code; first <= layout.max_code; ++first) {
        std::size_t found = 0;
        for (int last = first; last <= layout.max_code; ++last) {
            found += lendable[static_cast<std::size_t>(last)] ? 1 : 0;
            if (found == wanted.size()) {
                if (best_last < 0 || last - first < best_last - best_first) {
                    best_first = first;
                    best_last = last;
                }
                break;
            }
        }
    }
    if (best_last < 0) {
        if (*verbose) {
            std::fprintf(stderr, "vrx: not enough spare keys for %zu characters\n", wanted.size());
        }
        return;
    }
    std::vector<Loan> rows;
    std::size_t next = 0;
    for (int code = best_first; code <= best_last && next < wanted.size(); ++code) {
        if (!lendable[static_cast<std::size_t>(code)]) {
            continue;
        }
        auto held = std::find_if(loans.begin(), loans.end(),
                                 [code](const Loan& loan) { return loan.code == code; });
        if (held == loans.end()) {
            held = loans.insert(
                std::upper_bound(loans.begin(), loans.end(), code,
                                 [](int c, const Loan& loan) { return c < loan.code; }),
                Loan{static_cast<KeyCode>(code), NoSymbol, layout.row(code)});
        }
        held->sym = wanted[next++];
        rows.push_back({held->code, held->sym, {held->sym, held->sym}});
    }
    write_rows(best_first, best_last, rows);
    if (*verbose) {
        std::fprintf(stderr, "vrx: keymap change %u: %zu spare keys lent\n", *changes,
                     wanted.size());
    }
    read_layout();
}

void X11Keyboard::Impl::restore_spares() {
    restore_at = -1;
    if (loans.empty()) {
        return;
    }
    const std::vector<Loan> given_back = std::move(loans);
    loans.clear();
    write_rows(given_back.front().code, given_back.back().code, given_back);
    if (*verbose) {
        std::fprintf(stderr, "vrx: keymap change %u: 0 spare keys lent\n", *changes);
    }
    read_layout();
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

Window X11Keyboard::Impl::player_window() const {
    return XGetSelectionOwner(display, atom("_VORN_VRX"));
}

bool X11Keyboard::Impl::held_by_player(uint16_t trigger) const {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Window player = player_window();
    if (player == None ||
        XGetWindowProperty(display, player, atom("_VORN_VRX_HELD"), 0, 4096, False, XA_CARDINAL,
                           &type, &format, &count, &after, &data) != Success) {
        return false;
    }
    bool held = false;
    if (type == XA_CARDINAL && format == 32) {
        const auto* keys = reinterpret_cast<const long*>(data);
        held = std::find(keys, keys + count, static_cast<long>(trigger)) != keys + count;
    }
    XFree(data);
    return held;
}

void X11Keyboard::Impl::publish_held() const {
    if (owner == 0) {
        return;
    }
    std::vector<long> held;
    for (const auto& [trigger, spec] : grabs) {
        if (spec.held) {
            held.push_back(trigger);
        }
    }
    XChangeProperty(display, owner, atom("_VORN_VRX_HELD"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(held.data()),
                    static_cast<int>(held.size()));
}

bool X11Keyboard::claim(long& other) {
    Impl& x = *impl_;
    other = 0;
    const Window window =
        XCreateWindow(x.display, x.root, -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, nullptr);
    const long pid = getpid();
    XChangeProperty(x.display, window, x.atom("_VORN_VRX_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    // The selection is the server's to keep: it ends with this process's
    // connection, however the process ends, so a dead vrx never blocks.
    XGrabServer(x.display);
    const Window before = x.player_window();
    if (before == None) {
        XSetSelectionOwner(x.display, x.atom("_VORN_VRX"), window, CurrentTime);
    }
    XUngrabServer(x.display);
    XSync(x.display, False);
    if (before == None && x.player_window() == window) {
        x.owner = window;
        x.publish_held();
        XFlush(x.display);
        return true;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (before != None &&
        XGetWindowProperty(x.display, before, x.atom("_VORN_VRX_PID"), 0, 1, False, XA_CARDINAL,
                           &type, &format, &count, &after, &data) == Success) {
        if (type == XA_CARDINAL && format == 32 && count == 1) {
            other = *reinterpret_cast<const long*>(data);
        }
        XFree(data);
    }
    XDestroyWindow(x.display, window);
    XFlush(x.display);
    return false;
}

DesktopKeyboard::Grab X11Keyboard::describe(uint16_t trigger) {
    Impl& x = *impl_;
    GrabSpec spec = x.spec_of(trigger);
    if (spec.code != 0) {
        const Window player = x.player_window();
        // A running vrx tells which keys it found held; with none running,
        // a trial grab tells.
        const bool held =
            player != None && player != x.owner ? x.held_by_player(trigger) : !x.grab_spec(spec);
        if (held) {
            spec.code = 0;
            spec.reason = held_reason;
            spec.held = true;
        } else if (player == None) {
            x.ungrab_spec(spec);
            XSync(x.display, False);
        }
    }
    return {spec.code != 0, spec.held, spec.key, spec.reason};
}

DesktopKeyboard::Grab X11Keyboard::grab(uint16_t trigger) {
    GrabSpec spec = impl_->spec_of(trigger);
    if (spec.code != 0 && !impl_->grab_spec(spec)) {
        spec.reason = held_reason;
        spec.held = true;
        spec.code = 0;
    }
    if (verbose_) {
        std::fprintf(stderr, "vrx: grab %s: %s\n", hex_key(trigger).c_str(),
                     spec.code != 0 ? spec.key.c_str() : spec.reason.c_str());
    }
    impl_->grabs[trigger] = spec;
    if (spec.held) {
        impl_->publish_held();
    }
    XFlush(impl_->display);
    return {spec.code != 0, spec.held, spec.key, spec.reason};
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
    const bool was_held = found->second.held;
    impl_->grabs.erase(found);
    if (was_held) {
        impl_->publish_held();
    }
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
            for (const auto& [trigger, spec] : x.grabs) {
                if (spec.code == event.xkey.keycode &&
                    (event.xkey.state & ~spec.ignored & 0xFF) == spec.mask) {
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
            // A grab let go (or moved) after the key was pressed: the key
            // is no trigger now, and goes to the window as it came.
            XAllowEvents(x.display, ReplayKeyboard, CurrentTime);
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

    // The characters no key types get a spare keycode each, all in one
    // mapping request before the first key, so that the window reads one
    // mapping for the whole macro.
    std::vector<KeySym> missing;
    std::set<KeySym> in_use;
    for (const KeyStroke& stroke : strokes) {
        in_use.insert(stroke.keysym);
        if (x.find(stroke.keysym, true).code == 0 &&
            std::find(missing.begin(), missing.end(), stroke.keysym) == missing.end()) {
            missing.push_back(stroke.keysym);
        }
    }
    if (!missing.empty()) {
        x.lend(missing, in_use);
    }
    std::vector<KeySpot> spots;
    for (const KeyStroke& stroke : strokes) {
        spots.push_back(x.find(stroke.keysym, true));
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
    for (std::size_t i = 0; i < strokes.size(); ++i) {
        if (spots[i].code != 0) {
            x.type_stroke(strokes[i], spots[i]);
        }
    }
    if (state.locked_mods != 0) {
        XkbLockModifiers(x.display, XkbUseCoreKbd, 0xFF, state.locked_mods);
    }
    if (state.locked_group != 0) {
        XkbLockGroup(x.display, XkbUseCoreKbd, state.locked_group);
    }
    for (const GrabSpec& spec : paused) {
        for (const unsigned locks : x.lock_combinations(spec.ignored)) {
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
    // Lent keys the macro typed are kept a while from its end.
    const bool typed_lent = std::any_of(
        spots.begin(), spots.end(), [&x](const KeySpot& spot) { return x.is_spare(spot.code); });
    if (typed_lent) {
        x.restore_at = now_ms() + spare_keep_ms;
    }
}
