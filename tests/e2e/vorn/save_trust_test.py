#!/usr/bin/env python3
"""vorn --save against what another user (`nobody`, through setpriv, when
run as root) can put in its way: a link as the last part or as a directory
part of the path, in a sticky directory and in a directory of their own, a
hard link, a file of theirs and a FIFO. None of them is written through;
each is refused with its reason, at once. A file of the user's own is
replaced whole, keeping its permissions, and a link in a directory of the
user's own leads to the file it names.

usage: save_trust_test.py VORN VR"""
import os
import pwd
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from vr_daemon import Daemon  # noqa: E402

VORN, VR = (os.path.abspath(p) for p in sys.argv[1:3])
TABLE = b'<F1>="saved"\n'


def nobody():
    return pwd.getpwnam("nobody")


def as_nobody(*command):
    user = nobody()
    subprocess.run(["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}",
                    "--clear-groups", *command], check=True, timeout=10)


class Save(unittest.TestCase):
    def setUp(self):
        self.vr = Daemon(self, VR)
        self.work = tempfile.mkdtemp(prefix="vorn-save-")
        self.addCleanup(shutil.rmtree, self.work, True)
        os.chmod(self.work, 0o755)
        self.env = dict(os.environ, VR_SOCKET=self.vr.path, LC_ALL="C")
        with open(os.path.join(self.work, "T.MAC"), "wb") as f:
            f.write(TABLE)
        self.vorn("T.MAC")
        # The victim: a file in a directory only this user can enter.
        private = os.path.join(self.work, "private")
        os.mkdir(private, 0o700)
        self.victim = os.path.join(private, "precious")
        with open(self.victim, "wb") as f:
            f.write(b"MINE\n")

    def vorn(self, *words):
        return subprocess.run([VORN, *words], cwd=self.work, env=self.env, capture_output=True,
                              timeout=10)

    def directory(self, name, mode, owner=0):
        path = os.path.join(self.work, name)
        os.mkdir(path)
        os.chown(path, owner, -1)
        os.chmod(path, mode)
        return path

    def saved_to(self, path):
        r = self.vorn("--save", path)
        self.assertEqual((r.returncode, r.stderr), (0, b""), path)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), TABLE)

    def test_what_another_user_plants_is_refused(self):
        if os.geteuid() != 0 or shutil.which("setpriv") is None:
            self.skipTest("needs root and setpriv to act as nobody")
        theirs = nobody().pw_uid
        private = os.path.dirname(self.victim)
        # what, directory mode and owner, what nobody (or, for the hard
        # link, the user) puts there, the path saved to, the reason.
        cases = [
            ("link, sticky directory", 0o1777, 0, ["ln", "-s", self.victim, "{d}/slink"],
             "{d}/slink", "{d}/slink is a symbolic link in a directory others can write to; "
                          "not following it"),
            ("link, another user's directory", 0o755, theirs,
             ["ln", "-s", self.victim, "{d}/slink"], "{d}/slink",
             "{d}/slink is a symbolic link in a directory of another user"),
            ("directory link, sticky directory", 0o1777, 0, ["ln", "-s", private, "{d}/d"],
             "{d}/d/precious", "{d}/d is a symbolic link in a directory others can write to"),
            ("directory link two down, sticky directory", 0o1777, 0,
             ["sh", "-c", f'mkdir -m 755 "$1/d" && ln -s "{private}" "$1/d/sub"', "sh", "{d}"],
             "{d}/d/sub/precious", "{d}/d/sub is a symbolic link in a directory of another user"),
            ("directory link, another user's directory", 0o755, theirs,
             ["ln", "-s", private, "{d}/d"], "{d}/d/precious",
             "{d}/d is a symbolic link in a directory of another user"),
            ("another user's file", 0o1777, 0, ["sh", "-c", 'echo THEIRS > "$1/f"', "sh", "{d}"],
             "{d}/f", "{d}/f is a file of another user (uid %d); not saving to it" % theirs),
            ("FIFO, sticky directory", 0o1777, 0, ["mkfifo", "-m", "666", "{d}/fifo"],
             "{d}/fifo", "{d}/fifo is a FIFO, not a regular file; not saving to it"),
            ("hard link, sticky directory", 0o1777, 0, None, "{d}/h",
             "{d}/h is a file with other names in a directory others can write to"),
        ]
        for number, (what, mode, owner, plant, target, reason) in enumerate(cases):
            with self.subTest(what):
                d = self.directory(f"shared{number}", mode, owner)
                self.addCleanup(shutil.rmtree, d, True)
                if plant is None:
                    os.link(self.victim, os.path.join(d, "h"))
                else:
                    as_nobody(*(word.replace("{d}", d) for word in plant))
                target = target.replace("{d}", d)
                r = self.vorn("--save", target)
                self.assertEqual(r.returncode, 1)
                self.assertIn(("vorn: " + reason.replace("{d}", d)).encode(), r.stderr)
                with open(self.victim, "rb") as f:
                    self.assertEqual(f.read(), b"MINE\n")
                self.assertEqual([n for n in os.listdir(d) if n.startswith(".")], [])

    def test_a_fifo_or_device_is_refused_at_once(self):
        fifo = os.path.join(self.work, "fifo")
        os.mkfifo(fifo)
        for path, reason in ((fifo, b"is a FIFO, not a regular file"),
                             ("/dev/null", b"is a device, not a regular file")):
            with self.subTest(path):
                r = self.vorn("--save", path)
                self.assertEqual((r.returncode, r.stderr),
                                 (1, b"vorn: " + path.encode() + b" " + reason +
                                  b"; not saving to it\n"))

    def test_the_users_own_file_is_replaced_keeping_its_permissions(self):
        old = os.path.join(self.work, "old.mac")
        with open(old, "wb") as f:
            f.write(b"x" * 10000)
        os.chmod(old, 0o640)
        before = os.stat(old).st_ino
        self.saved_to(old)
        self.assertEqual(stat.S_IMODE(os.stat(old).st_mode), 0o640)
        self.assertNotEqual(os.stat(old).st_ino, before)
        # A new file, in a sticky directory others write to.
        self.saved_to(os.path.join(self.directory("tmp", 0o1777), "new.mac"))
        # A link in a directory of the user's own leads to its file, and
        # stays a link.
        mine = self.directory("mine", 0o755)
        os.symlink("../old.mac", os.path.join(mine, "link.mac"))
        with open(old, "wb") as f:
            f.write(b"OLD\n")
        self.saved_to(os.path.join(mine, "link.mac"))
        self.assertTrue(os.path.islink(os.path.join(mine, "link.mac")))
        with open(old, "rb") as f:
            self.assertEqual(f.read(), TABLE)
        self.assertEqual(sorted(os.listdir(self.work)),
                         ["T.MAC", "mine", "old.mac", "private", "tmp"])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
