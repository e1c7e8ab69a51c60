#!/usr/bin/env python3
"""fkeylabel against printers that misbehave, in a real terminal under tmux:
a spooler command that dies gives "Device Fault", a port that stops taking
bytes gives "Device Timeout" within the default time-out, and SIGTERM,
SIGHUP or a closed terminal while the program waits on a stuck printer end
it at once with the terminal given back.
usage: fkeylabel_abuse_test.py FKEYLABEL"""
import fcntl
import os
import shlex
import signal
import sys
import tempfile
import time
import shutil
import subprocess
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from terminal_restore_test import DIRECTIONS_LAST, Failed, Pane, program_pid, shell_command  # noqa: E402

FKEYLABEL = os.path.abspath(sys.argv[1])
PRINTER_PROMPT = "PRESS ANY KEY TO BEGIN PRINTING YOUR LABEL."
MENU_LAST = "               (SELECT 1-3 TO CONTINUE)"
# The printer ports' default time-out is 10 s; a stop must come well
# within twice that.
DEFAULT_TIMEOUT = 10.0
F_SETPIPE_SZ = 1031


class Session:
    """A shell in an 80x25 tmux pane, fkeylabel started from it with LPT1 set."""

    def __init__(self, test, lpt1, prepare=None):
        self.dir = tempfile.mkdtemp(prefix="fkeylabel-abuse-")
        test.addCleanup(shutil.rmtree, self.dir, True)
        if prepare is not None:
            prepare(self.dir)
        self.pane = Pane(self.dir, shell_command(self.dir))
        test.addCleanup(self.pane.close)
        self.pane.type_line(f"cd {shlex.quote(self.dir)} && stty -g > before")
        lpt1 = lpt1.replace("{dir}", self.dir)
        self.pane.type_line(f"LPT1={shlex.quote(lpt1)} sh -c 'echo $$ > pid; exec "
                            f"{shlex.quote(FKEYLABEL)}'; echo rc=$?")
        self.pane.wait_for_line(DIRECTIONS_LAST, "directions")
        self.pid = program_pid(self.dir)

    def to_printer_prompt(self):
        """Any key for the directions, then RETURN for the title and all twenty labels."""
        for _ in range(22):
            self.pane.tmux("send-keys", "Enter")
        self.pane.wait_for_line(PRINTER_PROMPT, "printer prompt")

    def print_until(self, message, seconds):
        """Prints copy after copy (menu choice 1) until `message` shows;
        answers the seconds from the last key to the message."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.pane.tmux("send-keys", "Enter")
            pressed = time.monotonic()
            while time.monotonic() < deadline:
                lines = self.pane.lines()
                if message in lines:
                    return time.monotonic() - pressed
                if MENU_LAST in lines:
                    self.pane.type_line("1")
                    self.pane.wait_for_line(PRINTER_PROMPT, "printer prompt again")
                    break
                time.sleep(0.05)
        raise Failed(f"no {message!r} within {seconds} s:\n" + "\n".join(self.pane.lines()))

    def check_terminal_given_back(self, status):
        self.pane.wait_for_line(f"rc={status}", "exit status")
        self.pane.type_line("stty -g | cmp -s - before && echo TTY-SAME || echo TTY-CHANGED")
        self.pane.wait_for_line("TTY-SAME", "terminal settings")

    def ended_within(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            try:
                with open(f"/proc/{self.pid}/stat") as f:
                    if f.read().split(") ")[1].startswith("Z"):
                        return True
            except FileNotFoundError:
                return True
            time.sleep(0.05)
        return False


def fifo_nobody_reads(directory):
    os.mkfifo(os.path.join(directory, "LPT1.FIFO"))


def stalled_reader(test):
    """A FIFO held open for reading with the smallest pipe and never read,
    so that a writer fills it after a few copies and then waits."""
    def prepare(directory):
        fifo = os.path.join(directory, "LPT1.FIFO")
        os.mkfifo(fifo)
        fd = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        test.addCleanup(os.close, fd)
        fcntl.fcntl(fd, F_SETPIPE_SZ, 4096)
    return prepare


class DyingSpoolers(unittest.TestCase):
    def test_a_spooler_that_dies_is_a_device_fault(self):
        cases = [
            ("killed before reading anything", "|kill -KILL $$"),
            ("killed in the middle of the job", "|head -c 40 >/dev/null; kill -KILL $$"),
            ("ends early without reading the rest", "|head -c 40 >/dev/null"),
        ]
        for what, command in cases:
            with self.subTest(what):
                session = Session(self, command)
                session.to_printer_prompt()
                self.assertLess(session.print_until("Device Fault", 10), 5)
                session.check_terminal_given_back(1)


class StalledPort(unittest.TestCase):
    def test_a_port_that_stops_taking_bytes_times_out(self):
        session = Session(self, "{dir}/LPT1.FIFO", stalled_reader(self))
        session.to_printer_prompt()
        waited = session.print_until("Device Timeout", 4 * DEFAULT_TIMEOUT)
        self.assertGreaterEqual(waited, DEFAULT_TIMEOUT - 1)
        self.assertLess(waited, 2 * DEFAULT_TIMEOUT)
        session.check_terminal_given_back(1)


class StopsWhilePrinting(unittest.TestCase):
    """The program waits on a FIFO nobody reads, up to the default time-out."""

    def stuck(self):
        session = Session(self, "{dir}/LPT1.FIFO", fifo_nobody_reads)
        session.to_printer_prompt()
        session.pane.tmux("send-keys", "Enter")
        time.sleep(1)
        return session

    def test_signals_end_it_at_once_and_give_the_terminal_back(self):
        for sig in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig):
                session = self.stuck()
                os.kill(session.pid, sig)
                self.assertTrue(session.ended_within(2))
                session.check_terminal_given_back(128 + sig)
                self.assertIn(PRINTER_PROMPT, session.pane.lines())

    def test_a_closed_terminal_ends_it_at_once(self):
        for how in (["kill-pane"], ["kill-session"]):
            with self.subTest(how=how[0]):
                session = self.stuck()
                session.pane.tmux(*how)
                self.assertTrue(session.ended_within(2))


class NoTerminal(unittest.TestCase):
    def test_keys_from_anything_but_a_terminal_are_refused_at_once(self):
        with tempfile.TemporaryDirectory() as d:
            keys = os.path.join(d, "keys")
            with open(keys, "wb") as f:
                f.write(b"\r" * 30 + b"3\r")
            env = dict(os.environ, TERM="xterm", LPT1=os.path.join(d, "LPT1.PRN"))
            cases = [("/dev/null", subprocess.DEVNULL), ("a file of keys", None),
                     ("an empty pipe", subprocess.PIPE)]
            for what, stdin in cases:
                with self.subTest(what):
                    with open(keys, "rb") as f:
                        result = subprocess.run([FKEYLABEL], stdin=f if stdin is None else stdin,
                                                env=env, capture_output=True, timeout=10)
                    self.assertEqual((result.returncode, result.stderr),
                                     (1, b"fkeylabel: needs a terminal\n"))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
