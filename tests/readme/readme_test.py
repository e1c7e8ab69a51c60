#!/usr/bin/env python3
"""Runs the sh code blocks of README.md as a user would, one shell each, from
a working directory of their own that shows the checkout's files. A block
right after `<!-- readme-test: skip (why) -->` is not run (interactive, a
window, a printer, the whole test run); `<!-- readme-test: setup CMD -->`
runs CMD before the block. /tmp/ in a block is a private directory, vr runs
on a private socket, and HOME is private; every vr still running after a
block is stopped.
usage: readme_test.py SOURCE_DIR"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.abspath(sys.argv[1])
MARK = re.compile(r"<!--\s*readme-test:\s*(skip|setup)\b\s*(.*?)\s*-->")


def blocks(text):
    """(line number, marker or None, marker argument, code) of each sh block."""
    lines = text.splitlines()
    found = []
    i = 0
    while i < len(lines):
        if lines[i].strip() == "```sh":
            start = i
            j = i + 1
            while lines[j].strip() != "```":
                j += 1
            before = next((l for l in reversed(lines[:start]) if l.strip()), "")
            mark = MARK.search(before)
            found.append((start + 1, mark.group(1) if mark else None, mark.group(2) if mark else "",
                          "\n".join(lines[start + 1:j]) + "\n"))
            i = j
        i += 1
    return found


class ReadmeTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="readme-test-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.work = os.path.join(self.dir, "work")
        self.tmp = os.path.join(self.dir, "tmp")
        self.home = os.path.join(self.dir, "home")
        for d in (self.work, self.tmp, self.home):
            os.makedirs(d)
        for name in os.listdir(SOURCE):
            if name not in (".git",):
                os.symlink(os.path.join(SOURCE, name), os.path.join(self.work, name))
        env = {k: v for k, v in os.environ.items() if k not in ("XDG_RUNTIME_DIR", "LPT1", "LPT2", "LPT3")}
        env.update(VR_SOCKET=os.path.join(self.dir, "vr", "vr.sock"), HOME=self.home, TMPDIR=self.tmp)
        self.env = env

    def stop_vr(self):
        subprocess.run([os.path.join(SOURCE, "build", "vr"), "-u"], env=self.env, capture_output=True,
                       timeout=30)

    def test_every_sh_block_runs(self):
        with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
            found = blocks(f.read())
        self.assertGreater(len(found), 5, "README's sh blocks")
        ran = 0
        for line, mark, argument, code in found:
            if mark == "skip":
                self.assertTrue(argument, f"line {line}: a skip says why")
                continue
            script = "set -euo pipefail\n"
            if mark == "setup":
                script += argument + "\n"
            script += code
            script = script.replace("/tmp/", self.tmp + "/")
            with self.subTest(line=line):
                try:
                    done = subprocess.run(["bash", "-x", "-c", script], cwd=self.work, env=self.env,
                                          capture_output=True, text=True, timeout=900)
                finally:
                    self.stop_vr()
                self.assertEqual(done.returncode, 0,
                                 f"README line {line}:\n{code}\n{done.stdout}\n{done.stderr}")
                ran += 1
        print(f"{ran} of {len(found)} README blocks run")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
