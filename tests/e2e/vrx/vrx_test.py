#!/usr/bin/env python3
"""vrx on a private Xvfb display with a private vr: keys pressed through
XTest (xdotool) as a user's keys arrive, and what the focused test client
receives (the key logger, xterm, a GTK window).
usage: vrx_test.py VRX VR VORN KEY_LOGGER [TEST...]"""
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from x_session import KeyHolder, KeyLogger, Lines, Xvfb, keysym_of, wait_for  # noqa: E402
from vr_daemon import frame  # noqa: E402

GTK_LOGGER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support",
                          "gtk_logger.py")

VRX, VR, VORN, KEY_LOGGER = (os.path.abspath(a) for a in sys.argv[1:5])
for built in (VRX, KEY_LOGGER):
    if not os.path.exists(built):
        sys.exit(f"{built} was not built: the X11 and XTest development files (libx11-dev "
                 "libxtst-dev) are missing; scripts/install-deps.sh test installs them")
F1, F2, F3, F5 = 0xFFBE, 0xFFBF, 0xFFC0, 0xFFC2
UP, LEFT, HOME = 0xFF52, 0xFF51, 0xFF50
CONTROL, ALT = 0x4, 0x8

MACROS = (b'<F1>="hello, world\\r"\n'
          b'<Alt A>="Alt <Up><^Left><Home>!"\n'
          b'<F2>=""\n'
          b'<F3>="a<F3>b"\n'
          b'<F4>="Ab1"\n'
          b'<F6>="\xfb\xb0\xfb x"\n'  # square root and a shade: no key types them
          b'<F7>="' + b"0123456789" * 20 + b'"\n'
          b'<F8>="@{[]}\\\\|~\x84\x94\x81\xe1\x82\xfb"\n')


def check_tools():
    """Fails, naming it, when a tool the tests need is missing."""
    for tool in ("Xvfb", "xdotool", "xterm", "setxkbmap"):
        if shutil.which(tool) is None:
            raise SystemExit(f"vrx_test: {tool} is missing (scripts/install-deps.sh test)")
    gtk = subprocess.run(["/usr/bin/python3", "-c", "import gi; gi.require_version('Gtk', '3.0')"],
                         capture_output=True)
    if gtk.returncode != 0:
        raise SystemExit("vrx_test: GTK for Python (python3-gi, gir1.2-gtk-3.0) is missing "
                         "(scripts/install-deps.sh test)")


def chars(text):
    return [keysym_of(c) for c in text]


class VrxSession(unittest.TestCase):
    """Each test: its own Xvfb, its own vr, the key logger in focus, vrx."""

    def setUp(self):
        self.xvfb = Xvfb()
        self.addCleanup(self.xvfb.stop)
        self.dir = tempfile.mkdtemp(prefix="vrx-test-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.env = {k: v for k, v in os.environ.items() if k not in ("XDG_RUNTIME_DIR",)}
        self.env.update(DISPLAY=self.xvfb.display, VR_SOCKET=os.path.join(self.dir, "vr.sock"))
        self.vr = None
        self.start_vr()
        self.load(MACROS)
        self.logger = KeyLogger(KEY_LOGGER, self.env)
        self.addCleanup(self.logger.stop)
        self.vrx = None
        self.start_vrx()

    def start_vr(self):
        self.vr = subprocess.Popen([VR, "-f"], env=self.env, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL)
        self.addCleanup(self.stop_vr)
        self.assertTrue(self.vr.stdout.readline().startswith(b"VR installed"))

    def stop_vr(self):
        if self.vr.poll() is None:
            self.vr.terminate()
        self.vr.wait(timeout=30)
        self.vr.stdout.close()

    def start_vrx(self, *options):
        self.vrx = subprocess.Popen([VRX, "--verbose", *options], env=self.env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.vrx_err = Lines(self.vrx.stderr)
        self.addCleanup(self.stop_vrx, self.vrx)
        self.wait_said("grab 3B00h", 1)

    def stop_vrx(self, process):
        if process.poll() is None:
            process.terminate()
        process.wait(timeout=30)

    def said(self, start):
        return [line for line in self.vrx_err.snapshot() if line.startswith("vrx: " + start)]

    def wait_said(self, start, count):
        wait_for(lambda: len(self.said(start)) >= count, what=f"vrx to say {start!r}")

    def load(self, text, *options):
        path = os.path.join(self.dir, "table.mac")
        with open(path, "wb") as f:
            f.write(text)
        result = subprocess.run([VORN, *options, path], env=self.env, capture_output=True)
        self.assertEqual(result.returncode, 0, result.stdout)

    def run_vr(self, *options):
        subprocess.run([VR, *options], env=self.env, check=True, capture_output=True)

    def keys(self, *keys):
        subprocess.run(["xdotool", *keys], env=self.env, check=True)

    def focus(self, process):
        """Waits until one of `process`'s windows, once mapped, takes the focus."""
        def focused():
            found = subprocess.run(["xdotool", "search", "--pid", str(process.pid)],
                                   env=self.env, capture_output=True, text=True)
            return any(subprocess.run(["xdotool", "windowfocus", "--sync", window],
                                      env=self.env, capture_output=True).returncode == 0
                       for window in found.stdout.split())
        wait_for(focused, what="the window in focus")

    def xterm_cat(self):
        """xterm (UTF-8) in focus running cat with its output to a file; the file's path."""
        out = os.path.join(self.dir, "cat.out")
        self.logger.stop()
        env = dict(self.env, LC_ALL="C.UTF-8")
        xterm = subprocess.Popen(["xterm", "-u8", "-e", "sh", "-c", f"stty -echo; cat > {out}"],
                                 env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (xterm.kill(), xterm.wait()))
        self.focus(xterm)
        wait_for(lambda: os.path.exists(out), what="cat to start")
        return out

    def typed(self, *keys, marker="F12"):
        """Presses `keys`, then a marker key; the keysyms that arrived before the marker."""
        start = len(self.logger.presses())
        self.keys("key", *keys)
        self.keys("key", marker)
        wait_for(lambda: 0xFFC9 in self.logger.keysyms()[start:], what="the marker key")
        got = self.logger.keysyms()[start:]
        return got[:got.index(0xFFC9)]


class Typing(VrxSession):
    def test_f1_types_its_line(self):
        self.assertEqual(self.typed("F1"), chars("hello, world\r"))

    def test_cursor_keys_and_ctrl_left_with_their_modifiers(self):
        start = len(self.logger.presses())
        self.assertEqual(self.typed("alt+a"), chars("Alt ") + [UP, LEFT, HOME] + chars("!"))
        presses = self.logger.presses()[start:]
        self.assertEqual([state & CONTROL for sym, state in presses[4:7]], [0, CONTROL, 0])

    def test_a_key_that_is_no_trigger_passes_untouched(self):
        self.assertEqual(self.typed("F5", "z", "shift+F1"), [F5, ord("z"), F1])

    def test_the_empty_macro_swallows_its_key(self):
        self.assertEqual(self.typed("F2", "x"), [ord("x")])

    def test_a_macro_typing_its_own_trigger_does_not_trigger_again(self):
        self.assertEqual(self.typed("F3"), [ord("a"), F3, ord("b")])

    def test_characters_no_key_types_come_through_two_mapping_changes(self):
        for run in (1, 2):
            self.assertEqual(self.typed("F6"), chars("√░√ x"))
            # Lent for the macro, and given back after it: two changes.
            self.wait_said("keymap change", 2 * run)
            self.assertEqual([line.split(": ")[2] for line in self.said("keymap change")][-2:],
                             ["2 spare keys lent", "0 spare keys lent"])
            wait_for(lambda: self.logger.mappings() >= 2 * run, what="the client to see both")
        self.assertEqual(self.said("regrab"), [])

    def test_num_lock_and_caps_lock_change_neither_trigger_nor_text(self):
        self.keys("key", "Num_Lock", "Caps_Lock")
        self.assertEqual(self.typed("F4"), chars("Ab1"))
        # The locks are as the user left them: Caps Lock still makes capitals.
        self.assertEqual(self.typed("c"), chars("C"))

    def test_german_layout(self):
        subprocess.run(["setxkbmap", "-layout", "de"], env=self.env, check=True)
        self.assertEqual(self.typed("F8"), chars("@{[]}\\|~äöüßé√"))
        # The new layout moved no trigger: only the record key, Alt and "=",
        # which is Shift+0 there, was grabbed again.
        self.assertEqual(self.said("regrab"), ["vrx: regrab 8300h"])


class Modifiers(VrxSession):
    def test_alt_held_through_the_macro_is_let_go_and_never_stuck(self):
        start = len(self.logger.presses())
        self.keys("keydown", "alt+a")
        # After the wait of a second the macro types with Alt let go.
        wait_for(lambda: ord("!") in self.logger.keysyms()[start:], what="the macro")
        presses = self.logger.presses()[start:]
        self.assertEqual([sym for sym, _ in presses], chars("Alt ") + [UP, LEFT, HOME] + chars("!"))
        self.assertTrue(all(state & ALT == 0 for _, state in presses))
        self.keys("keyup", "alt+a")
        self.assertEqual(self.logger.presses()[-1][1] & ALT, 0)
        start = len(self.logger.presses())
        self.keys("key", "x")
        wait_for(lambda: len(self.logger.presses()) > start, what="x")
        self.assertEqual(self.logger.presses()[start:], [(ord("x"), 0)])

    def test_keys_pressed_while_the_macro_waits_arrive_after_it_in_order(self):
        start = len(self.logger.presses())
        self.keys("keydown", "alt+a")
        self.keys("key", "x", "y", "z")
        self.keys("keyup", "alt+a")
        wait_for(lambda: ord("z") in self.logger.keysyms()[start:], what="z")
        self.assertEqual(self.logger.keysyms()[start:],
                         chars("Alt ") + [UP, LEFT, HOME] + chars("!xyz"))

    def test_a_long_macro_then_keys_typed_at_once(self):
        self.assertEqual(self.typed("F7", "x", "y"), chars("0123456789" * 20 + "xy"))


class Changes(VrxSession):
    def test_a_new_table_grabs_the_new_trigger_and_lets_the_old_one_go(self):
        self.load(b'<F9>="new"\n')
        self.wait_said("release 3B00h", 1)
        self.wait_said("grab 4300h", 1)
        self.assertEqual(self.typed("F1", "F9"), [F1] + chars("new"))
        # A definition added without a reset: only that key is grabbed.
        before = len(self.said("grab"))
        self.load(b'<F10>="ten"\n', "/m")
        self.wait_said("grab 4400h", 1)
        self.assertEqual(len(self.said("grab")), before + 1)
        self.assertEqual(self.typed("F10", "F9"), chars("tennew"))

    def test_expansion_off_grabs_nothing_and_on_grabs_again(self):
        self.run_vr("--off")
        wait_for(lambda: len(self.said("release")) >= 7, what="every trigger released")
        self.assertEqual(self.typed("F1", "F2"), [F1, F2])
        self.run_vr("--on")
        self.wait_said("grab 3B00h", 2)
        self.assertEqual(self.typed("F1"), chars("hello, world\r"))

    def test_vr_stopped_then_restarted(self):
        self.stop_vr()
        self.wait_said("vr has gone away", 1)
        self.assertEqual(self.typed("F1"), [F1])
        self.start_vr()
        self.load(MACROS)
        self.wait_said("grab 3B00h", 2)
        self.assertEqual(self.typed("F1"), chars("hello, world\r"))
        self.assertEqual(len(self.said("vr has gone away")), 1)

    def test_vrx_killed_leaves_no_grab(self):
        for how in (signal.SIGTERM, signal.SIGKILL):
            with self.subTest(how.name):
                self.vrx.send_signal(how)
                self.vrx.wait(timeout=30)
                self.assertEqual(self.typed("F1", "alt+a"), [F1, ord("a")])
                self.start_vrx()


class Terminal(VrxSession):
    def test_xterm_running_cat_receives_the_typing(self):
        out = self.xterm_cat()
        self.keys("key", "F1")
        wait_for(lambda: "hello, world" in open(out).read(), what="the macro in cat's output")


class Commands(unittest.TestCase):
    def test_without_a_display_one_line_and_status_1(self):
        for display in ("", ":9999"):
            with self.subTest(display=display):
                env = dict(os.environ, DISPLAY=display)
                result = subprocess.run([VRX], env=env, capture_output=True, text=True)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                self.assertEqual(result.stdout, "")

    def test_help_and_version(self):
        result = subprocess.run([VRX, "--help"], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0)
        self.assertIn("usage: vrx", result.stdout)
        result = subprocess.run([VRX, "--version"], capture_output=True, text=True)
        self.assertRegex(result.stdout, r"^vrx \(vorn kit\) \d+\.\d+")


class Recording(VrxSession):
    def test_record_f7_as_abc_and_a_character_the_layout_lacks(self):
        # vrx again, with a place of its own for recorded.mac and UTF-8.
        config = os.path.join(self.dir, "config")
        self.stop_vrx(self.vrx)
        self.env.update(XDG_CONFIG_HOME=config, LANG="C.UTF-8", LC_ALL="")
        self.start_vrx()
        # A layout with é while it is recorded; the record key follows it.
        subprocess.run(["setxkbmap", "-layout", "fr"], env=self.env, check=True)
        start = len(self.logger.presses())
        self.keys("key", "alt+equal")
        self.wait_said("record: press the key to define", 1)
        self.keys("key", "F7")
        self.wait_said("recording <F7> (<Alt => ends)", 1)
        self.keys("type", "abc")
        self.keys("key", "eacute", "alt+equal")
        self.wait_said("recorded <F7>, saved in " + config, 1)
        # The window got every key while it was recorded, and neither the
        # record key nor the trigger.
        self.assertEqual(self.logger.keysyms()[start:], chars("abcé"))
        with open(os.path.join(config, "vorn", "recorded.mac"), "rb") as f:
            self.assertEqual(f.read(), '<F7>="abcé"\n'.encode())
        listing = subprocess.run([VORN], env=self.env, capture_output=True).stdout
        self.assertIn('<F7> = "abcé"'.encode(), listing)
        # Back on a layout without é: F7 types them again, é on a lent key.
        subprocess.run(["setxkbmap", "-layout", "us"], env=self.env, check=True)
        self.assertEqual(self.typed("F7"), chars("abcé"), self.vrx_err.snapshot())
        self.wait_said("keymap change", 1)

    def test_esc_cancels_and_a_trigger_while_recording_reaches_the_window(self):
        config = os.path.join(self.dir, "config")
        self.stop_vrx(self.vrx)
        self.env.update(XDG_CONFIG_HOME=config, LANG="C.UTF-8", LC_ALL="")
        self.start_vrx()
        self.keys("key", "alt+equal")
        self.wait_said("record: press the key to define", 1)
        self.keys("key", "Escape")
        self.wait_said("recording cancelled", 1)
        self.assertEqual(self.typed("x"), chars("x"))
        # F2 (the empty macro) while F5 is recorded: the window gets it,
        # and the recording holds it as a key.
        start = len(self.logger.presses())
        self.keys("key", "alt+equal")
        self.wait_said("record: press the key to define", 2)
        self.keys("key", "F5", "F2", "Up", "alt+x", "alt+equal")
        self.wait_said("recorded <F5>", 1)
        self.assertEqual(self.logger.keysyms()[start:], [F2, UP, ord("x")])
        with open(os.path.join(config, "vorn", "recorded.mac"), "rb") as f:
            self.assertEqual(f.read(), b'<F5>="<F2><Up><Alt X>"\n')
        # The triggers are grabbed again: F2 swallows its key.
        self.assertEqual(self.typed("F2", "y"), chars("y"))


class Listing(VrxSession):
    def test_list_names_each_trigger_and_why_one_is_skipped(self):
        self.load(MACROS + b'<\x82>="x"\n', "/m")
        result = subprocess.run([VRX, "--list"], env=self.env, capture_output=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.splitlines()
        self.assertIn(b"<F1> -> F1 (keycode 67)", lines)
        self.assertIn(b"<Alt A> -> Alt+a (keycode 38)", lines)
        self.assertIn(b"<\x82> skipped: no key of this keyboard types eacute", lines)

    def test_started_without_vr_it_waits_says_so_once_and_grabs_once_vr_comes(self):
        self.stop_vrx(self.vrx)
        self.stop_vr()
        self.vrx = subprocess.Popen([VRX, "--verbose"], env=self.env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE)
        self.vrx_err = Lines(self.vrx.stderr)
        self.addCleanup(self.stop_vrx, self.vrx)
        self.wait_said("waiting for vr", 1)
        self.assertEqual(self.typed("F1"), [F1])
        self.start_vr()
        self.load(MACROS)
        self.wait_said("grab 3B00h", 1)
        self.assertEqual(self.typed("F1"), chars("hello, world\r"))
        self.assertEqual(len(self.said("waiting for vr")), 1)

    def test_without_vr_vrx_waits_and_says_so_once(self):
        self.stop_vr()
        self.wait_said("vr has gone away", 1)
        start = len(self.vrx_err.snapshot())
        self.assertEqual(self.typed("F1"), [F1])
        self.assertEqual(self.vrx_err.snapshot()[start:], [])


# Twenty characters the US layout lacks, each twice: forty in all.
LACKING = "äöüÄÖÜßéèàçñ½¼απΣΩ±°"
LONG_TEXT = LACKING + LACKING[::-1]
KEYPAD = [  # the trigger, the keypad key (with Num Lock on), the main key
    (b"<KP5>", "KP_5", "5"),
    (b"<KP0>", "KP_0", "0"),
    (b"<KP+>", "KP_Add", "plus"),
    (b"<KP->", "KP_Subtract", "minus"),
    (b"<KP.>", "KP_Decimal", "period"),
]


class Keypad(VrxSession):
    def test_keypad_triggers_take_the_keypad_keys_and_leave_the_main_ones(self):
        table = b"".join(b'%s="k%d"\n' % (trigger, n) for n, (trigger, _, _) in enumerate(KEYPAD))
        self.load(table, "/m")
        self.wait_said("grab 532Eh", 1)
        self.keys("key", "Num_Lock")
        for n, (trigger, keypad, main) in enumerate(KEYPAD):
            with self.subTest(trigger=trigger):
                main_sym = ord({"plus": "+", "minus": "-", "period": "."}.get(main, main))
                self.assertEqual(self.typed(main), [main_sym])
                self.assertEqual(self.typed(keypad), chars(f"k{n}"))
        listed = subprocess.run([VRX, "--list"], env=self.env, capture_output=True).stdout
        self.assertIn(b"<KP5> -> NumLock+KP_5 (keycode 84)", listed.splitlines())


class ExactCharacters(VrxSession):
    def setUp(self):
        super().setUp()
        self.load(b'<F9>="\x84\x94\x81"\n<F10>="' + LONG_TEXT.encode("cp437") + b'\\r"\n', "/m")
        self.wait_said("grab 4400h", 1)

    def test_three_lacking_characters_in_one_mapping_change(self):
        before = len(self.said("keymap change"))
        self.assertEqual(self.typed("F9"), chars("äöü"))
        self.assertEqual(self.typed("F9"), chars("äöü"))
        # Lent once for both macros, and given back after them.
        self.wait_said("keymap change", before + 2)
        time.sleep(0.2)
        self.assertEqual(len(self.said("keymap change")), before + 2)

    def test_forty_lacking_characters_100_times_in_xterm(self):
        out = self.xterm_cat()
        self.keys("key", "--delay", "5", *["F10"] * 100)
        def lines():
            with open(out, encoding="utf-8", errors="replace") as f:
                return f.read().splitlines()
        wait_for(lambda: len(lines()) >= 100, what="100 lines in cat's output")
        self.assertEqual(lines(), [LONG_TEXT] * 100)

    def test_forty_lacking_characters_100_times_in_a_gtk_window(self):
        self.logger.stop()
        gtk = subprocess.Popen([GTK_LOGGER], env=self.env, stdout=subprocess.PIPE)
        self.addCleanup(lambda: (gtk.kill(), gtk.wait(), gtk.stdout.close()))
        got = Lines(gtk.stdout)
        wait_for(lambda: "ready" in got.snapshot(), what="the GTK window's focus")
        self.keys("key", "--delay", "5", *["F10", "F12"] * 100)
        wait_for(lambda: len(got.snapshot()) >= 101, what="100 texts from the GTK window")
        self.assertEqual([json.loads(line) for line in got.snapshot()[1:]],
                         [LONG_TEXT + "\n"] * 100)


class Reloads(VrxSession):
    def test_a_trigger_pressed_while_tables_reload_gives_a_macro_or_its_key(self):
        tables = []
        for name in ("a", "b"):
            path = os.path.join(self.dir, name + ".mac")
            with open(path, "wb") as f:
                # Many triggers before F1: vr holds no F1 for a while.
                f.writelines(b'<Alt %s>="x"\n' % bytes([c]) for c in b"BCDEFGHIJKLMNOPQRSTUVWXYZ")
                f.write(b'<F1>="' + name.encode() + b'"\n')
            tables.append(path)
        subprocess.run([VORN, tables[0]], env=self.env, check=True, capture_output=True)
        stop = threading.Event()
        def reload():
            while not stop.is_set():
                for path in tables:
                    subprocess.run([VORN, path], env=self.env, capture_output=True)
        loader = threading.Thread(target=reload)
        loader.start()
        try:
            got = self.typed("--delay", "20", *["F1"] * 100)
        finally:
            stop.set()
            loader.join()
        self.assertEqual(len(got), 100, got)
        self.assertEqual(set(got) - {ord("a"), ord("b"), F1}, set())


class Flood(VrxSession):
    def test_a_flood_of_watch_connections_takes_neither_the_watch_nor_a_trigger(self):
        stop = threading.Event()
        def flood():
            while not stop.is_set():
                opened = []
                for _ in range(400):
                    conn = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                    conn.settimeout(0.5)
                    try:
                        conn.connect(self.env["VR_SOCKET"])
                        conn.sendall(frame(0x8A))
                    except OSError:
                        pass
                    opened.append(conn)
                for conn in opened:
                    conn.close()
        flooder = threading.Thread(target=flood)
        flooder.start()
        try:
            got = self.typed("--delay", "30", *["F4"] * 100)
        finally:
            stop.set()
            flooder.join()
        self.assertEqual(got, chars("Ab1") * 100)
        # vr kept the watch: vrx never had to make it again.
        self.assertEqual(self.said("vr ended a connection"), [])
        self.assertEqual(self.said("vr has gone away"), [])


class Refusals(VrxSession):
    def test_a_trigger_held_by_another_program_is_said_once_by_name_and_listed(self):
        self.stop_vrx(self.vrx)
        holder = KeyHolder(self.env, "F4", ALT)
        self.addCleanup(holder.stop)
        table = MACROS + b'<Alt F4>="x"\n<\x82>="no key types it"\n'
        self.load(table)
        self.vrx = subprocess.Popen([VRX], env=self.env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE)
        self.addCleanup(self.stop_vrx, self.vrx)
        self.vrx_err = Lines(self.vrx.stderr)
        said = ["vrx: <Alt F4> is held by another program; it stays with that program",
                "vrx: <\ufffd> is skipped: no key of this keyboard types eacute"]
        wait_for(lambda: len(self.vrx_err.snapshot()) >= 2, what="two triggers said")
        self.assertEqual(self.typed("F4"), chars("Ab1"))  # the others are grabbed
        # Reloaded, neither is said again.
        self.load(table)
        self.assertEqual(self.typed("F4"), chars("Ab1"))
        self.assertEqual(sorted(self.vrx_err.snapshot()), sorted(said))
        listed = subprocess.run([VRX, "--list"], env=self.env, capture_output=True).stdout
        self.assertIn(b"<Alt F4> -> Alt+F4 (keycode 70), not grabbed: held by another program",
                      listed.splitlines())
        self.assertIn(b"<F4> -> F4 (keycode 70)", listed.splitlines())

    def test_a_second_vrx_on_the_display_says_which_runs_and_ends(self):
        result = subprocess.run([VRX], env=self.env, capture_output=True, text=True, timeout=30)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr,
                         f"vrx: another vrx (pid {self.vrx.pid}) runs on display "
                         f"{self.xvfb.display}; this one ends\n")
        self.assertIsNone(self.vrx.poll())
        # Once the first has ended, however it ended, the next one runs.
        self.vrx.kill()
        self.vrx.wait()
        self.start_vrx()
        self.assertEqual(self.typed("F1"), chars("hello, world\r"))


if __name__ == "__main__":
    check_tools()
    unittest.main(argv=sys.argv[:1] + sys.argv[5:], verbosity=2)
