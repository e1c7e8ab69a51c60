#!/usr/bin/env python3
"""vr's command line as a user meets it: -h, every refused word named as it
was typed, and a macro file that cannot be opened told with the system's
reason, in the form vorn gives it.
usage: vr_words_test.py VR VORN"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from vr_daemon import env_with  # noqa: E402

VR = os.path.abspath(sys.argv[1])
VORN = os.path.abspath(sys.argv[2])


class Words(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vr-words-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        # A socket place nothing runs on: nothing may be installed there.
        self.socket = os.path.join(self.dir, "run", "vr.sock")

    def run_program(self, program, *args):
        return subprocess.run([program, *args], env=env_with(VR_SOCKET=self.socket),
                              capture_output=True, text=True, timeout=10, cwd=self.dir)

    def test_h_is_help(self):
        long_form = self.run_program(VR, "--help")
        self.assertEqual((long_form.returncode, long_form.stderr), (0, ""))
        self.assertEqual(self.run_program(VR, "-h").stdout, long_form.stdout)
        self.assertIn("-h, --help", long_form.stdout)

    def test_a_refused_word_is_named(self):
        cases = [
            (["-x"], "unknown option '-x'"),
            (["-fx"], "unknown option '-x'"),
            (["--bogus"], "unknown option '--bogus'"),
            (["--bogus=1"], "unknown option '--bogus'"),
            (["--on=yes"], "option '--on' takes no value"),
            (["--foreground=1"], "option '--foreground' takes no value"),
            (["-f", "extra"], "unexpected argument 'extra'"),
            (["--encoding=latin1"], "unknown encoding 'latin1' (cp437 or utf-8)"),
            (["-u", "--encoding=utf-8"], "-u, --on and --off take no other option"),
        ]
        for args, problem in cases:
            with self.subTest(args=args):
                result = self.run_program(VR, *args)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stderr, f"vr: {problem}\n"
                                 "Try 'vr --help' for more information.\n")
                self.assertFalse(os.path.exists(os.path.dirname(self.socket)))

    def test_a_file_that_cannot_be_opened_is_told_with_its_reason_as_vorn_tells_it(self):
        os.mkdir(os.path.join(self.dir, "folder.mac"))
        cases = [("nosuch.mac", "No such file or directory"),
                 ("folder.mac", "Is a directory")]
        if os.geteuid() != 0:
            unreadable = os.path.join(self.dir, "closed.mac")
            with open(unreadable, "w") as f:
                f.write('<F1> = "x"\n')
            os.chmod(unreadable, 0)
            cases.append(("closed.mac", "Permission denied"))
        for name, reason in cases:
            with self.subTest(name):
                # vorn's line with the reason, and vr's in the same form.
                vorn = self.run_program(VORN, "--check", name)
                told = [line for line in vorn.stderr.splitlines() if reason in line]
                self.assertEqual(told, [f"vorn: {name}: {reason}"], vorn.stderr)
                result = self.run_program(VR, "-l", name)
                self.assertEqual((result.returncode, result.stdout), (1, ""))
                lines = result.stderr.splitlines()
                self.assertEqual(lines[-2:], ["vr" + told[0][len("vorn"):],
                                              f"vr: macro file {name} not loaded; vr not started"],
                                 result.stderr)
                self.assertFalse(os.path.exists(os.path.dirname(self.socket)))


    def test_encoding_reads_the_file_as_vorns_does(self):
        # Not UTF-8 at line 2, column 10: --encoding=utf-8 refuses the file
        # at that byte, in vorn's words; --encoding=cp437 reads it.
        with open(os.path.join(self.dir, "latin.mac"), "wb") as f:
            f.write(b'<F1>="a"\n<F2>="caf\xe9"\n')
        line = "latin.mac:2:10: error: byte E9h is not UTF-8; the file is not read " \
               "(--encoding=utf-8)"
        vorn = self.run_program(VORN, "--encoding=utf-8", "--check", "latin.mac")
        self.assertIn(line, vorn.stderr.splitlines())
        result = self.run_program(VR, "-f", "--encoding=utf-8", "-l", "latin.mac")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.splitlines()[-2:],
                         [line, "vr: macro file latin.mac not loaded; vr not started"])
        self.assertFalse(os.path.exists(os.path.dirname(self.socket)))

if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
