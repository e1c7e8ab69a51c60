#!/usr/bin/env python3
"""The systemd user unit vr.service: systemd's own check passes, and its
start command, run as the user manager would run it, starts vr in the
foreground on $XDG_RUNTIME_DIR/vr.sock with ~/.config/vorn/default.mac
loaded when there is one.
usage: vr_service_test.py UNIT VR VORN MAN_PAGES_DIR"""
import glob
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

UNIT, VR, VORN, MAN_PAGES = (os.path.abspath(a) for a in sys.argv[1:5])


def exec_start(unit_text):
    """The command line of ExecStart=, as the unit writes it."""
    for line in unit_text.splitlines():
        if line.startswith("ExecStart="):
            return line[len("ExecStart="):]
    raise AssertionError("no ExecStart= in the unit")


def unit_environment(unit_text):
    """The variables the unit's Environment= lines set."""
    values = {}
    for line in unit_text.splitlines():
        if line.startswith("Environment="):
            for word in shlex.split(line[len("Environment="):]):
                name, _, value = word.partition("=")
                values[name] = value
    return values


class VrServiceTest(unittest.TestCase):
    def setUp(self):
        with open(UNIT, encoding="utf-8") as f:
            self.unit = f.read()
        self.dir = tempfile.mkdtemp(prefix="vr-service-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def test_systemd_analyze_verify_passes(self):
        # The unit's man: references are checked too: the kit's pages in a
        # man1 directory of their own.
        man1 = os.path.join(self.dir, "man", "man1")
        os.makedirs(man1)
        for page in glob.glob(os.path.join(MAN_PAGES, "*.1")):
            os.symlink(page, os.path.join(man1, os.path.basename(page)))
        env = dict(os.environ, MANPATH=os.path.join(self.dir, "man"))
        done = subprocess.run(["systemd-analyze", "verify", UNIT], env=env, capture_output=True,
                              text=True, timeout=60)
        self.assertEqual((done.returncode, done.stdout + done.stderr), (0, ""))

    def test_runs_vr_in_the_foreground_from_the_configured_bindir(self):
        words = shlex.split(exec_start(self.unit))
        self.assertEqual(words[:2], ["/bin/sh", "-c"])
        self.assertIn(" -f", words[2])
        self.assertRegex(words[2], r'"/[^"]*/vr" -f')

    def start(self, default_mac=None, recorded_mac=None):
        """The unit's start command for a home of its own; returns the
        process and the environment vorn needs to reach it."""
        home = os.path.join(self.dir, "home")
        runtime = os.path.join(self.dir, "run")
        os.makedirs(os.path.join(home, ".config", "vorn"), exist_ok=True)
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        if default_mac is not None:
            with open(os.path.join(home, ".config", "vorn", "default.mac"), "wb") as f:
                f.write(default_mac)
        if recorded_mac is not None:
            with open(os.path.join(home, ".config", "vorn", "recorded.mac"), "wb") as f:
                f.write(recorded_mac)
        line = exec_start(self.unit).replace("%h", home).replace("$$", "$")
        words = shlex.split(line)
        # The configured bindir is not installed here: the built vr stands in.
        bindir = re.search(r'"(/[^"]*)/vr" -f', words[2]).group(1)
        words[2] = words[2].replace(f'"{bindir}/vr"', shlex.quote(VR))
        # The user manager passes no LANG or LC_* of the user's session.
        env = {k: v for k, v in os.environ.items()
               if k not in ("VR_SOCKET", "XDG_CONFIG_HOME", "LANG") and not k.startswith("LC_")}
        env.update(HOME=home, XDG_RUNTIME_DIR=runtime, **unit_environment(self.unit))
        # Output to a file: a pipe would hold the test up if anything that
        # inherits it lives on.
        log = open(os.path.join(self.dir, "vr.log"), "w+b")
        self.addCleanup(log.close)
        proc = subprocess.Popen(words, env=env, stdout=log, stderr=subprocess.STDOUT)
        proc.log = log
        self.addCleanup(self.stop, proc, env)
        return proc, env, os.path.join(runtime, "vr.sock")

    def stop(self, proc, env):
        if proc.poll() is None:
            subprocess.run([VR, "-u"], env=env, capture_output=True, timeout=10)
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()

    def listing(self, env, socket_path, proc):
        deadline = time.time() + 5
        while not os.path.exists(socket_path):
            if proc.poll() is not None:
                proc.log.seek(0)
                self.fail(f"vr ended with {proc.returncode}: {proc.log.read()!r}")
            self.assertLess(time.time(), deadline, "no socket in $XDG_RUNTIME_DIR")
            time.sleep(0.02)
        done = subprocess.run([VORN], env=env, capture_output=True, timeout=10)
        self.assertEqual(done.returncode, 0, done.stdout)
        return done.stdout

    def test_the_table_is_empty_without_default_mac(self):
        proc, env, socket_path = self.start()
        listing = self.listing(env, socket_path, proc)
        self.assertNotIn(b"<F1>", listing)
        self.assertNotIn(b"not been installed", listing)

    def test_default_mac_is_loaded_at_start(self):
        proc, env, socket_path = self.start(b'<F1>="dir /w\\r"\n<Alt A>="hello"\n')
        listing = self.listing(env, socket_path, proc)
        self.assertIn(b"<F1>", listing)
        self.assertIn(b"hello", listing)

    def test_recorded_mac_is_loaded_on_top_of_default_mac(self):
        # A trigger recorded again replaces the one of default.mac.
        proc, env, socket_path = self.start(b'<F1>="old"\n<F2>="kept"\n',
                                            b'<F1>="new\\r"\n<F3>="recorded"\n')
        listing = self.listing(env, socket_path, proc)
        self.assertIn(b'<F1> = "new\\r"', listing)
        self.assertNotIn(b"old", listing)
        self.assertIn(b'<F2> = "kept"', listing)
        self.assertIn(b'<F3> = "recorded"', listing)

    def test_recorded_mac_alone_is_loaded(self):
        proc, env, socket_path = self.start(None, b'<F6>="hello\\r"\n')
        self.assertIn(b'<F6> = "hello\\r"', self.listing(env, socket_path, proc))

    def test_a_utf8_default_mac_is_read_as_vorn_reads_it(self):
        # As vorn --save writes it in a UTF-8 locale: a byte-order mark
        # aside, each character its PC byte; the euro has none, and only
        # its definition is left out, with the reason in the log.
        proc, env, socket_path = self.start(
            "\ufeff<F1>=\"caf\u00e9 \u2591\"\n<F2>=\"\u20ac\"\n<F3>=\"ok\"\n".encode())
        listing = self.listing(env, socket_path, proc)
        shown = subprocess.run([VORN], env=dict(env, LC_ALL="C.UTF-8"), capture_output=True,
                               timeout=10).stdout
        self.assertIn('<F1> = "caf\u00e9 \u2591"'.encode(), shown)
        self.assertNotIn(b"<F2>", listing)
        self.assertIn(b"<F3>", listing)
        proc.log.seek(0)
        self.assertIn(b"default.mac:2:7: error: no code page 437 character for U+20AC; the "
                      b"definition is not installed", proc.log.read())

    def test_a_bad_default_mac_fails_the_start(self):
        proc, env, socket_path = self.start(b'<Nokey>="x"\n')
        self.assertNotEqual(proc.wait(timeout=10), 0)
        self.assertFalse(os.path.exists(socket_path))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
