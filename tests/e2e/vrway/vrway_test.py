#!/usr/bin/env python3
"""vrway on a headless sway with a private vr, all run as an unprivileged
user: keys pressed through wtype (a virtual keyboard whose keys sway's
bindings see as a user's), keys received by a window of the tests' own.
usage: vrway_test.py VRWAY VR VORN WAYLAND_KEY_LOG"""
import os
import signal
import subprocess
import sys
import time
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from sway_session import KeyLog, Sway, need_files  # noqa: E402
from x_session import Lines, wait_for  # noqa: E402

VRWAY, VR, VORN, KEY_LOG = (os.path.abspath(a) for a in sys.argv[1:5])
NONE, SHIFT, CTRL, ALT = 0, 1, 4, 8

LONG = ("Grüße ß é ─ ÄÖÜ 0123456789 abcdefghijklmnopqrstuvwxyz " * 5)[:255]
MACROS = ('<F3>="Grüße ß é ─ ÄÖÜ"\n'
          '<Alt A>="alt"\n'
          '<F5>=""\n'
          '<F4>="a\\tb\\bc\\r<^A><^Left><Shift F1>"\n'
          '<Alt F4>="x"\n'
          f'<F8>="{LONG}"\n')
# Every trigger but <Alt F4>, which the configuration holds, and the record
# key <Alt =>.
BOUND = 6
# The user's own Alt+F4 is in a file the configuration includes: sway's
# GET_CONFIG shows the main file alone.
CONFIG = "include $HOME/keys.conf\n"
KEYS_CONF = "bindsym Mod1+F4 exec touch $HOME/alt-f4-pressed\n"

sway = None
log = None


def setUpModule():
    global sway, log
    need_files(VRWAY, KEY_LOG)
    sway = Sway(CONFIG, files={"keys.conf": KEYS_CONF})
    try:
        log = KeyLog(sway, KEY_LOG)
    except BaseException:
        tearDownModule()
        raise


def tearDownModule():
    if log is not None:
        log.stop()
    if sway is not None:
        sway.stop()


class SwaySession(unittest.TestCase):
    """Each test: its own vr with MACROS loaded and its own vrway, on the
    module's sway, the key log in focus."""

    def setUp(self):
        self.vr = None
        self.start_vr()
        self.load(MACROS)
        self.vrway = None
        self.start_vrway()
        self.wait_said("bound", BOUND)
        log.quiet(0.05)

    def start_vr(self):
        self.vr = sway.popen([VR, "-f"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(self.stop_process, self.vr)
        self.assertTrue(self.vr.stdout.readline().startswith(b"VR installed"))

    def load(self, text, *options):
        path = os.path.join(sway.dir, "table.mac")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        result = sway.run([VORN, path, *options])
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))

    def start_vrway(self, *options):
        self.vrway = sway.popen([VRWAY, "--verbose", *options], stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        self.err = Lines(self.vrway.stderr)
        self.addCleanup(self.stop_process, self.vrway, True)

    def stop_process(self, process, ends_well=False):
        """Stops `process` if it runs; with `ends_well`, a stopped one must
        end with status 0 (a sanitizer's report ends it otherwise)."""
        running = process.poll() is None
        if running:
            process.terminate()
        status = process.wait(timeout=20)
        for stream in (process.stdout, process.stderr):
            if stream is not None:
                stream.close()
        if ends_well and running:
            self.assertEqual(status, 0, "vrway's status after SIGTERM")

    def said(self, start):
        return [line for line in self.err.snapshot() if line.startswith("vrway: " + start)]

    def wait_said(self, start, count):
        wait_for(lambda: len(self.said(start)) >= count, 20,
                 f"{count} lines '{start}' (stderr: {self.err.snapshot()})")

    def press_and_take(self, count, *keys):
        sway.press(*keys)
        return log.take(count)

    def record_path(self):
        name = "vrway-" + os.path.basename(sway.env["SWAYSOCK"]) + ".bindings"
        return os.path.join(sway.runtime, name)



class VrwayOnSway(SwaySession):
    def test_characters_of_any_layout_arrive_exact(self):
        text = "Grüße ß é ─ ÄÖÜ"
        self.assertEqual("".join(t for _, _, t in self.press_and_take(len(text), "-k", "F3")),
                         text)
        got = self.press_and_take(len(LONG), "-k", "F8")
        self.assertEqual("".join(t for _, _, t in got), LONG)

    def test_held_alt_does_not_apply_to_the_text(self):
        got = self.press_and_take(3, "-M", "alt", "a", "-m", "alt")
        self.assertEqual(got and [(m, t) for _, m, t in got], [(NONE, "a"), (NONE, "l"), (NONE, "t")])

    def test_control_bytes_and_extended_keys(self):
        got = self.press_and_take(9, "-k", "F4")
        self.assertEqual([(m, t) for _, m, t in got],
                         [(NONE, "a"), (NONE, "<Tab>"), (NONE, "b"), (NONE, "<BackSpace>"),
                          (NONE, "c"), (NONE, "<Return>"), (CTRL, "<a>"), (CTRL, "<Left>"),
                          (SHIFT, "<F1>")])

    def test_empty_macro_and_keys_that_are_no_trigger(self):
        # The empty macro's key is swallowed; keys no macro has pass as
        # they are, modifiers and all.
        got = self.press_and_take(3, "-k", "F5", "-s", "100", "q", "-k", "F7", "-M", "alt",
                                  "b", "-m", "alt")
        self.assertEqual([(m, t) for _, m, t in got], [(NONE, "q"), (NONE, "<F7>"), (ALT, "b")])
        self.assertEqual(log.quiet(), [])

    def test_a_trigger_loaded_while_vrway_runs(self):
        self.load('<F6>="new"\n', "/M")
        self.wait_said("bound F6", 1)
        self.assertEqual("".join(t for _, _, t in self.press_and_take(3, "-k", "F6")), "new")
        # Only the trigger that came was bound: the others stay as they were.
        self.assertEqual(len(self.said("bound")), BOUND + 1)
        self.assertEqual(self.said("unbound"), [])

    def test_expansion_off_and_on(self):
        self.assertEqual(sway.run([VR, "--off"]).returncode, 0)
        # The record key stays bound: a macro can be recorded meanwhile.
        self.wait_said("unbound", BOUND - 1)
        self.assertEqual(self.press_and_take(1, "-k", "F3")[0][1:], (NONE, "<F3>"))
        self.assertEqual(sway.run([VR, "--on"]).returncode, 0)
        self.wait_said("bound", 2 * BOUND - 1)
        self.assertEqual("".join(t for _, _, t in self.press_and_take(3, "-M", "alt", "a", "-m",
                                                                      "alt")), "alt")

    def test_a_binding_of_the_users_own_is_kept(self):
        self.wait_said("<Alt F4> is held by your sway configuration", 1)
        self.assertEqual(len(self.said("<Alt F4>")), 1, self.err.snapshot())
        flag = os.path.join(sway.dir, "alt-f4-pressed")
        sway.press("-M", "alt", "-k", "F4", "-m", "alt")
        wait_for(lambda: os.path.exists(flag), 10, "the configuration's own Alt+F4")
        os.unlink(flag)
        self.assertEqual(log.quiet(), [])
        listing = sway.run([VRWAY, "--list"]).stdout.decode()
        self.assertIn("<Alt F4> skipped: held by your sway configuration", listing)
        self.assertIn("<Alt A> -> Mod1+a", listing)

    def test_ended_vrway_leaves_no_binding(self):
        self.assertTrue(os.path.exists(self.record_path()))
        self.vrway.send_signal(signal.SIGTERM)
        self.assertEqual(self.vrway.wait(timeout=20), 0)
        self.assertEqual(len(self.said("unbound")), BOUND)
        self.assertFalse(os.path.exists(self.record_path()))
        got = self.press_and_take(3, "-k", "F3", "-k", "F5", "-M", "alt", "a", "-m", "alt")
        self.assertEqual([(m, t) for _, m, t in got], [(NONE, "<F3>"), (NONE, "<F5>"), (ALT, "a")])

    def test_killed_vrway_bindings_go_at_the_next_start(self):
        self.vrway.send_signal(signal.SIGKILL)
        self.vrway.wait(timeout=20)
        # The killed one's bindings still take the keys...
        sway.press("-k", "F3")
        self.assertEqual(log.quiet(), [])
        # ...until a vrway starts: F3 is no trigger any more, Alt A is.
        self.load('<Alt A>="ok"\n')
        self.start_vrway()
        self.wait_said("bound", 1)
        got = self.press_and_take(3, "-k", "F3", "-M", "alt", "a", "-m", "alt")
        self.assertEqual([(m, t) for _, m, t in got], [(NONE, "<F3>"), (NONE, "o"), (NONE, "k")])

    def test_swaymsg_reload_is_followed(self):
        # A reload drops the bindings made at run time: vrway makes them again.
        self.assertEqual(sway.run(["swaymsg", "reload"]).returncode, 0)
        self.wait_said("bound", 2 * BOUND)
        self.assertEqual("".join(t for _, _, t in self.press_and_take(3, "-M", "alt", "a", "-m",
                                                                      "alt")), "alt")

    def test_a_killed_vrways_key_the_configuration_took_since_is_kept(self):
        self.vrway.send_signal(signal.SIGKILL)
        self.vrway.wait(timeout=20)
        # The user binds Alt+A in the configuration and reloads it, which
        # drops the killed vrway's bindings: the next vrway leaves Alt+A be.
        self.addCleanup(self.reconfigure, CONFIG)
        self.reconfigure(CONFIG + "bindsym Mod1+a exec touch $HOME/alt-a-pressed\n")
        self.start_vrway()
        self.wait_said("<Alt A> is held by your sway configuration", 1)
        flag = os.path.join(sway.dir, "alt-a-pressed")
        sway.press("-M", "alt", "a", "-m", "alt")
        wait_for(lambda: os.path.exists(flag), 10, "the configuration's own Alt+A")
        os.unlink(flag)
        self.assertEqual(log.quiet(), [])

    def reconfigure(self, text):
        with open(sway.config, "w") as f:
            f.write(text)
        self.assertEqual(sway.run(["swaymsg", "reload"]).returncode, 0)

    def test_a_second_vrway_is_refused(self):
        second = sway.run([VRWAY])
        self.assertEqual(second.returncode, 1)
        self.assertEqual(second.stderr.decode(),
                         f"vrway: another vrway (pid {self.vrway.pid}) serves this sway\n")

    def test_keys_pressed_while_a_macro_types(self):
        # sway cannot hold a user's keys back: one pressed at once after the
        # trigger arrives before or among the macro's characters, once.
        got = "".join(t for _, _, t in self.press_and_take(len(LONG) + 1, "-k", "F8", "Z"))
        self.assertEqual(got.count("Z"), 1)
        self.assertEqual(got.replace("Z", ""), LONG)

    def test_vr_away_is_waited_for(self):
        self.vr.terminate()
        self.vr.wait(timeout=20)
        self.wait_said("vr has gone away", 1)
        self.assertEqual(len(self.said("unbound")), BOUND)
        time.sleep(0.6)  # vr is looked for again meanwhile, and not said again
        self.assertEqual(len(self.said("waiting for vr")), 0)
        self.start_vr()
        self.load('<F3>="back"\n')
        self.wait_said("vr answers", 1)
        self.wait_said("bound F3", 2)
        self.assertEqual("".join(t for _, _, t in self.press_and_take(4, "-k", "F3")), "back")


class Recording(SwaySession):
    """A macro recorded at the keyboard, the keys seen through vrway's
    input method grab and passed on to the window."""

    RECORD_KEY = ("-M", "alt", "-k", "equal", "-m", "alt")

    def recorded_file(self):
        return os.path.join(sway.dir, ".config", "vorn", "recorded.mac")

    def setUp(self):
        super().setUp()
        if os.path.exists(self.recorded_file()):
            os.unlink(self.recorded_file())

    def start_recording(self, times=1):
        sway.press(*self.RECORD_KEY)
        self.wait_said("record: press the key to define", times)

    def test_record_f7_as_abc_and_a_character_the_layout_lacks(self):
        self.start_recording()
        sway.press("-k", "F7")
        self.wait_said("recording <F7> (<Alt => ends)", 1)
        sway.press("abcé")
        got = log.take(4)
        sway.press(*self.RECORD_KEY)
        self.wait_said("recorded <F7>, saved in ", 1)
        # The window got every key while it was recorded, and neither the
        # record key nor the trigger.
        self.assertEqual("".join(t for _, _, t in got), "abcé")
        self.assertEqual(log.quiet(), [])
        with open(self.recorded_file(), "rb") as f:
            self.assertEqual(f.read(), '<F7>="abcé"\n'.encode())
        listing = sway.run([VORN]).stdout
        self.assertIn('<F7> = "abcé"'.encode(), listing)
        # F7 is a trigger now: it types them again.
        self.wait_said("bound F7", 1)
        self.assertEqual("".join(t for _, _, t in self.press_and_take(4, "-k", "F7")), "abcé")

    def test_esc_cancels_and_a_trigger_while_recording_reaches_the_window(self):
        self.start_recording()
        sway.press("-k", "Escape")
        self.wait_said("recording cancelled", 1)
        self.assertEqual(log.quiet(), [])
        self.assertEqual("".join(t for _, _, t in self.press_and_take(1, "x")), "x")
        # F3 (a trigger) while F6 is recorded: the window gets it as F3,
        # and the recording holds it as a key.
        self.start_recording(2)
        sway.press("-k", "F6")
        self.wait_said("recording <F6>", 1)
        got = self.press_and_take(3, "-k", "F3", "-k", "Up", "-M", "alt", "x", "-m", "alt")
        sway.press(*self.RECORD_KEY)
        self.wait_said("recorded <F6>", 1)
        self.assertEqual([(m, t) for _, m, t in got], [(NONE, "<F3>"), (NONE, "<Up>"), (ALT, "x")])
        with open(self.recorded_file(), "rb") as f:
            self.assertEqual(f.read(), b'<F6>="<F3><Up><Alt X>"\n')
        # The triggers are bound again: F3 types its macro.
        text = "Grüße ß é ─ ÄÖÜ"
        self.assertEqual("".join(t for _, _, t in self.press_and_take(len(text), "-k", "F3")),
                         text)


    def test_keys_read_together_all_reach_the_window(self):
        # vrway stopped while keys are typed reads them all at once when it
        # goes on: each goes on to the window, the last one too, which has
        # no later key to carry it out.
        self.start_recording()
        sway.press("-k", "F7")
        self.wait_said("recording <F7>", 1)
        self.vrway.send_signal(signal.SIGSTOP)
        try:
            sway.press("xyz")
        finally:
            self.vrway.send_signal(signal.SIGCONT)
        self.assertEqual("".join(t for _, _, t in log.take(3)), "xyz")
        sway.press(*self.RECORD_KEY)
        self.wait_said("recorded <F7>", 1)
        with open(self.recorded_file(), "rb") as f:
            self.assertEqual(f.read(), b'<F7>="xyz"\n')

    def test_a_new_record_key_and_a_recording_that_fills_a_macro(self):
        # vr --record-key moves recording to F10: vrway lets Alt-= go to the
        # window and binds F10 in its place.
        self.assertEqual(sway.run([VR, "--record-key", "<F10>"]).returncode, 0)
        self.wait_said("bound F10", 1)
        self.wait_said("unbound Mod1+equal", 1)
        got = self.press_and_take(1, *self.RECORD_KEY)
        self.assertEqual([(m, t) for _, m, t in got], [(ALT, "=")])
        # 255 bytes fill a macro: the recording ends there, stored, and the
        # keys after it are the window's alone.
        sway.press("-k", "F10")
        self.wait_said("record: press the key to define", 1)
        sway.press("-k", "F9")
        self.wait_said("recording <F9> (<F10> ends)", 1)
        got = self.press_and_take(260, "y" * 260)
        self.assertEqual("".join(t for _, _, t in got), "y" * 260)
        self.wait_said("255 bytes, the most a macro holds: recorded <F9>", 1)
        with open(self.recorded_file(), "rb") as f:
            self.assertEqual(f.read(), b'<F9>="' + b"y" * 255 + b'"\n')
        self.wait_said("bound F9", 1)
        got = self.press_and_take(255, "-k", "F9")
        self.assertEqual("".join(t for _, _, t in got), "y" * 255)
        self.assertEqual(log.quiet(), [])

    def test_a_character_without_a_code_page_437_byte_ends_it_unstored(self):
        self.start_recording()
        sway.press("-k", "F9")
        self.wait_said("recording <F9>", 1)
        # The window still gets it; the recording ends, naming it.
        self.assertEqual("".join(t for _, _, t in self.press_and_take(2, "a中")), "a中")
        self.wait_said('<F9> not recorded: "中" (U+4E2D), which has no code page 437 byte', 1)
        self.assertFalse(os.path.exists(self.recorded_file()))
        # The triggers are bound again, and keys are no longer recorded.
        self.assertEqual("".join(t for _, _, t in self.press_and_take(3, "-M", "alt", "a", "-m",
                                                                      "alt")), "alt")

    def test_vrway_ended_while_recording_leaves_the_keys_to_the_windows(self):
        # Nothing of the recording outlives vrway: stopped or killed
        # mid-recording, the keys reach the windows again, unrecorded.
        for how in (signal.SIGTERM, signal.SIGKILL):
            with self.subTest(how=how):
                self.start_recording()
                sway.press("-k", "F7")
                self.wait_said("recording <F7>", 1)
                self.assertEqual("".join(t for _, _, t in self.press_and_take(1, "a")), "a")
                self.vrway.send_signal(how)
                self.assertEqual(self.vrway.wait(timeout=20), 0 if how == signal.SIGTERM else -how)
                self.assertEqual("".join(t for _, _, t in self.press_and_take(2, "bc")), "bc")
                self.assertFalse(os.path.exists(self.recorded_file()))
                self.start_vrway()
                self.wait_said("bound", BOUND)


class WithoutASession(unittest.TestCase):
    """No Wayland display, no sway, no vr: one line each."""

    def run_vrway(self, drop, **extra):
        env = {k: v for k, v in sway.env.items() if k not in drop}
        env.update(extra)
        return sway.run([VRWAY], env=env)

    def test_no_wayland_display_or_sway(self):
        for drop, words in ((("WAYLAND_DISPLAY",), "$WAYLAND_DISPLAY is not set"),
                            (("SWAYSOCK",), "$SWAYSOCK is not set")):
            with self.subTest(drop=drop):
                result = self.run_vrway(drop)
                self.assertEqual(result.returncode, 1)
                lines = result.stderr.decode().splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertIn(words, lines[0])

    def test_another_users_sway_is_refused(self):
        if os.geteuid() != 0:
            self.skipTest("only root can be another user than the session's here")
        result = subprocess.run([VRWAY], env=sway.env, capture_output=True, timeout=30)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode(), f"vrway: sway's socket {sway.env['SWAYSOCK']} is "
                         "served by another user's process\n")

    def test_sway_ending_ends_vrway(self):
        own = Sway(uid=sway.uid + 1)
        self.addCleanup(own.stop)
        process = own.popen([VRWAY], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        err = Lines(process.stderr)
        wait_for(lambda: err.snapshot(), 20, "vrway waiting for vr")
        own.process.terminate()
        self.assertEqual(process.wait(timeout=20), 1)
        process.stderr.close()
        self.assertEqual(err.snapshot()[-1], "vrway: the desktop has gone away; ending")

    def test_no_vr_is_said_once_and_waited_for(self):
        env = dict(sway.env, VR_SOCKET=os.path.join(sway.runtime, "no-vr.sock"))
        process = sway.popen([VRWAY], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        err = Lines(process.stderr)
        time.sleep(1.0)
        process.terminate()
        self.assertEqual(process.wait(timeout=20), 0)
        time.sleep(0.1)
        process.stderr.close()
        self.assertEqual(err.snapshot(), ["vrway: waiting for vr at " + env["VR_SOCKET"]])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[5:], verbosity=2)
