#!/usr/bin/env python3
"""Recording a macro at the keyboard in vrterm, in a real terminal: a
private tmux server, a private vr, keys typed through tmux (below vrterm,
as a user types them), what the child received read back from `cat -v`,
the table from vorn, and recorded.mac from the disk.

Arguments: vrterm, vr, vorn.
"""
import os
import shlex
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from tmux_session import TmuxPane  # noqa: E402
from vr_daemon import Daemon  # noqa: E402

VRTERM = VR = VORN = None
WAIT_SECONDS = 10.0


class Recording(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vrterm-record-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.config = os.path.join(self.dir, "config")
        self.recorded = os.path.join(self.config, "vorn", "recorded.mac")
        self.vr = Daemon(self, VR)

    def vrterm(self):
        """A pane running vrterm with `cat -v` as its child."""
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.dir,
               "XDG_CONFIG_HOME": self.config, "LANG": "C.UTF-8", "TERM": "screen",
               "VR_SOCKET": self.vr.path}
        command = (f"env -i {' '.join(f'{k}={shlex.quote(v)}' for k, v in env.items())} "
                   f"{shlex.quote(VRTERM)} sh -c 'echo READY; exec cat -v'; sleep 60")
        workdir = tempfile.mkdtemp(dir=self.dir)
        pane = TmuxPane(workdir, command, columns=200, rows=40)
        self.addCleanup(pane.close)
        self.wait_for(pane, lambda: "READY" in pane.lines(), "the child's start")
        return pane

    def wait_for(self, pane, condition, what):
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline:
            if condition():
                return
            time.sleep(0.05)
        self.fail(f"{what}; the screen:\n" + "\n".join(pane.lines()) +
                  f"\ntitle: {title(pane)!r}")

    def line(self, pane, wanted, what):
        self.wait_for(pane, lambda: wanted in pane.lines(), f"{what}: no line {wanted!r}")

    def titled(self, pane, wanted, what):
        self.wait_for(pane, lambda: wanted in title(pane), f"{what}: no title {wanted!r}")

    def listing(self, socket_path=None):
        done = subprocess.run([VORN], capture_output=True, timeout=10,
                              env={**os.environ, "VR_SOCKET": socket_path or self.vr.path,
                                   "LANG": "C.UTF-8", "LC_ALL": ""})
        self.assertEqual(done.returncode, 0, done.stdout)
        return done.stdout.decode("utf-8", "replace")

    def recorded_lines(self):
        with open(self.recorded, "rb") as f:
            return f.read().decode("utf-8").splitlines()

    def record(self, pane, trigger, *keys, end="M-="):
        """The record key, `trigger` and `keys` (tmux key names, or ("text",)
        tuples typed literally), then `end`; waits for the trigger's title."""
        pane.keys("M-=")
        self.titled(pane, "press the key to define", "the record key")
        pane.keys(trigger)
        self.titled(pane, "vrterm: recording <", "the trigger")
        for key in keys:
            if isinstance(key, tuple):
                pane.text(key[0])
            else:
                pane.keys(key)
        if end is not None:
            pane.keys(end)

    def test_record_play_list_save_and_restart(self):
        pane = self.vrterm()
        user_title = title(pane)
        # hello and Return: cat gets every key while it is recorded, and
        # neither the record key nor the trigger.
        self.record(pane, "F6", ("hello",), "Enter", end=None)
        self.line(pane, "hello", "the keys while recorded")
        self.assertIn("vrterm: recording <F6> (<Alt => ends)", title(pane))
        pane.keys("M-=")
        self.titled(pane, "recorded <F6>, saved in " + self.recorded, "the stored recording")
        # The next key gives the user's title back.
        pane.text("1")
        pane.keys("Enter")
        self.line(pane, "1", "a key after the recording")
        self.wait_for(pane, lambda: title(pane) == user_title, "the user's title back")
        # Each line shows twice: the terminal's echo, then cat's copy.
        self.assertEqual(pane.lines().count("hello"), 2, "\n".join(pane.lines()))
        # F6 types them again.
        pane.keys("F6")
        self.wait_for(pane, lambda: pane.lines().count("hello") == 4, "F6 typed again")
        self.assertIn('<F6> = "hello\\r"', self.listing())
        self.assertEqual(self.recorded_lines(), ['<F6>="hello\\r"'])
        self.assertEqual(stat.S_IMODE(os.stat(self.recorded).st_mode), 0o600)

        # A cursor key and an Alt key become references; a trigger pressed
        # while recording is recorded as a key, not expanded.
        self.record(pane, "F7", "Up", "M-x", "F6", ("é",))
        self.titled(pane, "recorded <F7>", "F7 stored")
        pane.keys("Enter")
        self.line(pane, "^[[A^[x^[[17~M-CM-)", "the keys of F7 as cat got them")
        self.assertIn('<F7> = "<Up><Alt X><F6>\u00e9"', self.listing())
        self.assertEqual(self.recorded_lines()[1], '<F7>="<Up><Alt X><F6>é"')

        # Esc cancels in place of a trigger: nothing reaches cat, nothing
        # is stored.
        pane.keys("M-=")
        self.titled(pane, "press the key to define", "the record key")
        pane.keys("Escape")
        self.titled(pane, "recording cancelled", "Esc")
        pane.text("z")
        pane.keys("Enter")
        self.line(pane, "z", "a key after cancelling")

        # A character with no code page 437 byte reaches cat and ends the
        # recording unstored, named.
        self.record(pane, "F8", ("a中",), end=None)
        self.titled(pane, 'not recorded: "中" (U+4E2D)', "the character without a PC byte")
        pane.text("b")
        pane.keys("Enter")
        self.line(pane, "aM-dM-8M--b", "the keys of the unstored recording")
        self.assertNotIn("<F8>", self.listing())

        # At 255 bytes the recording ends and is stored; what follows is
        # typed as ever.
        self.record(pane, "F9", ("y" * 255,), end=None)
        self.titled(pane, "255 bytes, the most a macro holds: recorded <F9>", "the full recording")
        pane.text("y" * 45)
        pane.keys("Enter")
        self.line(pane, "y" * 200, "all 300 keys reach cat")
        self.assertIn('<F9> = "' + "y" * 255 + '"', self.listing())
        self.assertEqual(len(self.recorded_lines()), 3)

        # A new vr started as the user unit starts it has every recording.
        other = Daemon(self, VR, "-l", self.recorded, env={"LANG": "C.UTF-8", "LC_ALL": ""})
        listing = self.listing(other.path)
        self.assertIn('<F6> = "hello\\r"', listing)
        self.assertIn('<F7> = "<Up><Alt X><F6>\u00e9"', listing)

    def test_another_record_key_and_recording_off(self):
        pane = self.vrterm()
        done = subprocess.run([VR, "--record-key", "<F10>"], capture_output=True, text=True,
                              env={**os.environ, "VR_SOCKET": self.vr.path}, timeout=10)
        self.assertEqual(done.returncode, 0, done.stderr)
        # Alt = is a key like any other now; F10 records.
        pane.keys("M-=", "Enter")
        self.line(pane, "^[=", "Alt = typed into cat")
        pane.keys("F10")
        self.titled(pane, "press the key to define", "the new record key")
        pane.keys("F5")
        self.titled(pane, "recording <F5> (<F10> ends)", "the trigger")
        pane.text("q")
        pane.keys("F10")
        self.titled(pane, "recorded <F5>", "F5 stored")
        self.assertIn('<F5> = "q"', self.listing())
        done = subprocess.run([VR, "--record-key", "none"], capture_output=True, text=True,
                              env={**os.environ, "VR_SOCKET": self.vr.path}, timeout=10)
        self.assertEqual(done.returncode, 0, done.stderr)
        # Recording off: F10 reaches cat, and F5 still plays (after the q
        # typed while F5 was recorded).
        pane.keys("F10", "F5", "Enter")
        self.line(pane, "q^[[21~q", "F10 and F5 with recording off")

    def test_the_title_comes_back_when_vrterm_ends_while_recording(self):
        pane = self.vrterm()
        user_title = title(pane)
        self.record(pane, "F4", ("x",), end=None)
        # Two Ctrl-D: cat takes the "x", then the end of its input.
        pane.keys("C-d", "C-d")
        self.wait_for(pane, lambda: title(pane) == user_title, "the user's title back")
        self.assertNotIn("<F4>", self.listing())


def title(pane):
    return pane.tmux("display-message", "-p", "#{pane_title}").rstrip("\n")


if __name__ == "__main__":
    VRTERM, VR, VORN = (os.path.abspath(a) for a in sys.argv[1:4])
    for tool in ("tmux",):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is not installed (scripts/install-deps.sh test installs it)")
    unittest.main(argv=sys.argv[:1], verbosity=2)
