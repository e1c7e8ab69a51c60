#!/usr/bin/env python3
"""vrterm's own words: --help, -h and --version answer without running
anything, any other word that begins with "-" is refused by name (never run
as a command), and after "--" such a word is the command.

Arguments: vrterm, the kit's version.
"""
import os
import pty
import shutil
import subprocess
import sys
import tempfile
import unittest

VRTERM = VERSION = None
WAIT_SECONDS = 10


class CommandLine(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vrterm-words-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        # A program for every word tried, which leaves a mark when run: no
        # word of vrterm's own may ever reach it.
        self.marks = os.path.join(self.dir, "ran")
        for name in ("--version", "--help", "-h", "--verbose", "-x", "-mark"):
            path = os.path.join(self.dir, name)
            with open(path, "w") as f:
                f.write(f'#!/bin/sh\necho "{name} $*" >> "{self.marks}"\n')
            os.chmod(path, 0o755)
        self.env = dict(os.environ, PATH=self.dir + os.pathsep + os.environ.get("PATH", ""),
                        VR_SOCKET=os.path.join(self.dir, "none.sock"), TERM="xterm")

    def ran(self):
        if not os.path.exists(self.marks):
            return []
        with open(self.marks) as f:
            return f.read().splitlines()

    def run_vrterm(self, *args):
        """vrterm with a pseudo-terminal for its standard input and output."""
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        try:
            process = subprocess.Popen([VRTERM, *args], stdin=slave, stdout=slave,
                                       stderr=subprocess.PIPE, env=self.env, cwd=self.dir,
                                       start_new_session=True)
        finally:
            os.close(slave)
        try:
            _, stderr = process.communicate(timeout=WAIT_SECONDS)
        except subprocess.TimeoutExpired:
            process.kill()
            process.communicate()
            self.fail(f"vrterm {args} did not end within {WAIT_SECONDS} s")
        shown = b""
        while True:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            shown += chunk
        return process.returncode, shown.decode(errors="replace"), stderr.decode()

    def test_help_and_version_answer_and_run_nothing(self):
        for words, first in [(["--help"], "usage: vrterm [--] [COMMAND [ARG...]]"),
                             (["-h"], "usage: vrterm [--] [COMMAND [ARG...]]"),
                             (["--version"], f"vrterm (vorn kit) {VERSION}")]:
            with self.subTest(words):
                status, shown, stderr = self.run_vrterm(*words)
                self.assertEqual((status, stderr), (0, ""))
                self.assertEqual(shown.splitlines()[0], first, shown)
        self.assertEqual(self.ran(), [])

    def test_an_unknown_option_is_named_and_nothing_runs(self):
        for word in ("--verbose", "-x", "-mark"):
            with self.subTest(word):
                status, shown, stderr = self.run_vrterm(word, "arg")
                self.assertEqual(status, 2)
                self.assertEqual(stderr.splitlines(), [
                    f"vrterm: unknown option '{word}' (a command that begins with '-' "
                    "follows '--')",
                    "Try 'vrterm --help' for more information."])
        self.assertEqual(self.ran(), [])

    def test_after_a_double_dash_the_word_is_the_command(self):
        for word in ("-mark", "--version"):
            with self.subTest(word):
                status, _, _ = self.run_vrterm("--", word, "one", "two")
                self.assertEqual(status, 0)
                self.assertEqual(self.ran()[-1], f"{word} one two")


if __name__ == "__main__":
    VRTERM = os.path.abspath(sys.argv[1])
    VERSION = sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
