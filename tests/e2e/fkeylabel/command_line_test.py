#!/usr/bin/env python3
"""fkeylabel's command line on Linux: --help and --version answer on
standard output without touching the terminal; any other word is a usage
error (exit status 2, what is wrong and a hint on standard error).
usage: command_line_test.py FKEYLABEL"""
import os
import re
import subprocess
import sys
import unittest

FKEYLABEL = os.path.abspath(sys.argv[1])
HINT = "Try 'fkeylabel --help' for more information.\n"


def run(*args):
    # No terminal at all: the answers must not need one.
    return subprocess.run([FKEYLABEL, *args], stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, timeout=10, env=dict(os.environ, LPT1="/dev/null"))


class CommandLine(unittest.TestCase):
    def test_help_and_version(self):
        result = run("--help")
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertTrue(result.stdout.startswith("usage: fkeylabel\n"), result.stdout)
        self.assertIn("LPT1", result.stdout)
        result = run("--version")
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertRegex(result.stdout, r"^fkeylabel \(vorn kit\) \d+\.\d+\.\d+\n$")

    def test_any_other_word_is_a_usage_error(self):
        for args, named in [(["-x"], "-x"), (["labels.txt"], "labels.txt"),
                            (["--help", "extra"], "extra"), (["--versio"], "--versio")]:
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, "")
                self.assertEqual(result.stderr,
                                 f"fkeylabel: takes no arguments ('{named}' given)\n" + HINT)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
