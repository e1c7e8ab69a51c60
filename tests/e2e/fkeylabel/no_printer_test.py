#!/usr/bin/env python3
"""fkeylabel without LPT1 in the environment: no answers typed in vain.

The overlay goes into overlay.prn in the current directory and the program
names that file as it ends; a file it made and never printed into goes
again; and a directory where that file cannot be had is told before the
first prompt. (LPT1 set but empty is a PC without the port: the shared
case nolpt1.)

Argument: fkeylabel.
"""
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import run_case  # noqa: E402

BINARY = None
EXAMPLE = os.path.join(HERE, "..", "..", "cases", "fkeylabel", "example")
WAIT_SECONDS = 10.0


class NoPrinter(unittest.TestCase):
    def setUp(self):
        self.dir = os.path.realpath(tempfile.mkdtemp(prefix="fkeylabel-noprinter-"))
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.printer_file = os.path.join(self.dir, "overlay.prn")
        self.status_file = os.path.join(self.dir, "status")

    def start(self):
        """fkeylabel in an 80x25 tmux pane, in self.dir, without LPT1."""
        program = ["env", "-uLPT1", "-uLPT2", "-uLPT3", "LANG=C.UTF-8", "LC_ALL=C.UTF-8",
                   BINARY]
        command = (f"cd {shlex.quote(self.dir)}; {shlex.join(program)}; "
                   f"echo $? > {shlex.quote(self.status_file)}; exec sleep 3600")
        pane = run_case.Pane(self.dir, command)
        self.addCleanup(pane.close)
        return pane

    def wait_for_text(self, pane, wanted):
        """Waits until the pane, wrapped lines joined, holds `wanted`."""
        deadline = time.monotonic() + WAIT_SECONDS
        shown = ""
        while time.monotonic() < deadline:
            shown = pane.tmux("capture-pane", "-p", "-J")
            if wanted in shown:
                return
            time.sleep(0.05)
        self.fail(f"{wanted!r} not shown within {WAIT_SECONDS:.0f} s:\n{shown}")

    def test_the_overlay_goes_into_overlay_prn_and_the_file_is_named(self):
        # The worked example's session, three copies, then QUIT.
        pane = self.start()
        with open(os.path.join(EXAMPLE, "script")) as f:
            script = [line.rstrip("\n") for line in f]
        for number, line in enumerate(script):
            verb, _, arg = line.partition(" ")
            if verb == "screen" and script[number + 1].startswith("exit"):
                # The screen at the end has the line that names the file
                # below it; that line is what is checked here.
                continue
            if verb == "type":
                pane.text(arg)
            elif verb == "key":
                pane.keys(run_case.KEYS[arg])
                if arg == "Esc":
                    time.sleep(run_case.ESC_PAUSE)
            elif verb == "screen":
                run_case.wait_for_screen(pane, run_case.read_screen(os.path.join(EXAMPLE, arg)),
                                         arg)
            elif verb == "exit":
                self.assertEqual(run_case.wait_for_status(self.status_file), int(arg))
        self.wait_for_text(pane, f"fkeylabel: LPT1 is not set: the overlay went into "
                                 f"{self.printer_file} (lptrender -o overlay.pdf overlay.prn "
                                 "makes a PDF of it)")
        with open(os.path.join(EXAMPLE, "expected.prn"), "rb") as f:
            expected = f.read()
        with open(self.printer_file, "rb") as f:
            self.assertEqual(f.read(), expected)

    def test_a_file_made_and_never_printed_into_goes_again(self):
        pane = self.start()
        run_case.wait_for_screen(pane, run_case.read_screen(os.path.join(EXAMPLE, "DIRECT.SCR")),
                                 "DIRECT.SCR")
        self.assertTrue(os.path.isfile(self.printer_file))
        pane.keys("Enter")
        run_case.wait_for_screen(pane, run_case.read_screen(os.path.join(EXAMPLE, "TITLE.SCR")),
                                 "TITLE.SCR")
        pane.keys("C-c")
        self.assertEqual(run_case.wait_for_status(self.status_file), 1)
        self.assertFalse(os.path.lexists(self.printer_file))

    def test_a_place_the_file_cannot_be_had_is_told_before_the_first_prompt(self):
        target = os.path.join(self.dir, "elsewhere")
        with open(target, "wb") as f:
            f.write(b"keep")
        cases = [
            ("a symbolic link", lambda: os.symlink(target, self.printer_file),
             "a symbolic link, not followed"),
            ("a directory", lambda: os.mkdir(self.printer_file), "Is a directory"),
        ]
        for what, make, reason in cases:
            with self.subTest(what):
                make()
                # No terminal either: the printer file is told first.
                env = {k: v for k, v in os.environ.items() if not k.startswith("LPT")}
                result = subprocess.run([BINARY], cwd=self.dir, env=env, capture_output=True,
                                        text=True, stdin=subprocess.DEVNULL, timeout=10)
                self.assertEqual((result.returncode, result.stdout), (1, ""))
                self.assertEqual(result.stderr.splitlines(), [
                    f"fkeylabel: LPT1 is not set and the overlay cannot go into "
                    f"{self.printer_file}: {reason}",
                    "Set LPT1 to a printer device, a file or |command, for example:",
                    "  LPT1=~/overlay.prn fkeylabel"])
                with open(target, "rb") as f:
                    self.assertEqual(f.read(), b"keep")
                if os.path.isdir(self.printer_file) and not os.path.islink(self.printer_file):
                    os.rmdir(self.printer_file)
                else:
                    os.unlink(self.printer_file)


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv[1])
    unittest.main(argv=sys.argv[:1], verbosity=2)
