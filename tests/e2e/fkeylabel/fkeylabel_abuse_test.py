#!/usr/bin/env python3
"""fkeylabel against printers that misbehave, in a real terminal under tmux:
a spooler command that dies or fails at the end of its job gives "Device
Fault" for that copy, one that hangs gives "Device Timeout" and is stopped,
no spooler outlives the program, a port that stops taking bytes gives
"Device Timeout" within the default time-out, SIGTERM, SIGHUP or a closed
terminal while the program waits on a stuck printer end it at once with the
terminal given back, and a printer-file link planted by another user
(`nobody`, through setpriv, when run as root) is not followed.
usage: fkeylabel_abuse_test.py FKEYLABEL"""
import fcntl
import os
import pwd
import shlex
import signal
import sys
import tempfile
import time
import shutil
import subprocess
import termios
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from processes import alive  # noqa: E402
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

    def __init__(self, test, lpt1, prepare=None, timeout_ms=None):
        self.dir = tempfile.mkdtemp(prefix="fkeylabel-abuse-")
        test.addCleanup(shutil.rmtree, self.dir, True)
        if prepare is not None:
            prepare(self.dir)
        self.pane = Pane(self.dir, shell_command(self.dir))
        test.addCleanup(self.pane.close)
        self.pane.type_line(f"cd {shlex.quote(self.dir)} && stty -g > before")
        lpt1 = lpt1.replace("{dir}", self.dir)
        timeout = f"FKEYLABEL_LPT_TIMEOUT_MS={timeout_ms} " if timeout_ms else ""
        self.pane.type_line(f"{timeout}LPT1={shlex.quote(lpt1)} sh -c 'echo $$ > pid; exec "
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

    def print_first_copy(self):
        """Starts the first printing; answers what shows first: the menu or
        one of the stop messages, and the seconds it took."""
        self.pane.tmux("send-keys", "Enter")
        pressed = time.monotonic()
        deadline = pressed + 4 * DEFAULT_TIMEOUT
        while time.monotonic() < deadline:
            lines = self.pane.lines()
            for shown in (MENU_LAST, "Device Fault", "Device Timeout"):
                if shown in lines:
                    return shown, time.monotonic() - pressed
            time.sleep(0.05)
        raise Failed("nothing after printing:\n" + "\n".join(self.pane.lines()))

    def text(self):
        return "".join(line.strip() for line in self.pane.lines())

    def ended_within(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if not alive(self.pid):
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


def group_alive(group):
    """Does a process of this process group still run (zombies aside)?"""
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(") ", 1)[1].split()
        except (OSError, IndexError):
            continue
        if int(fields[2]) == group and fields[0] != "Z":
            return True
    return False


def group_ends(group, seconds=2):
    """Waits for a signalled group to be gone, which takes a moment."""
    deadline = time.monotonic() + seconds
    while group_alive(group):
        if time.monotonic() > deadline:
            return False
        time.sleep(0.01)
    return True


def live_spooler_group(directory, seconds):
    """The group of the spooler command that last wrote its number, once it
    runs; None when none does within `seconds`."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            group = spooler_group(directory)
        except (FileNotFoundError, ValueError):
            group = None
        if group is not None and group_alive(group):
            return group
        time.sleep(0.02)
    return None


def spooler_group(directory):
    with open(os.path.join(directory, "spooler")) as f:
        return int(f.read())


class SpoolerJobs(unittest.TestCase):
    def test_a_spooler_failing_after_the_last_byte_is_a_fault_of_that_copy(self):
        session = Session(self, "|cat >/dev/null; exit 1")
        session.to_printer_prompt()
        shown, waited = session.print_first_copy()
        self.assertEqual(shown, "Device Fault")
        self.assertLess(waited, 5)
        session.check_terminal_given_back(1)

    def test_a_hanging_spooler_is_stopped_as_a_time_out_and_left_behind_by_nothing(self):
        for what, body in [("reads, then hangs", "cat >/dev/null; sleep 1000"),
                           ("never reads", "sleep 1000"),
                           ("ignores SIGTERM", "trap '' TERM; cat >/dev/null; sleep 1000 & wait")]:
            with self.subTest(what):
                session = Session(self, "|echo $$ > {dir}/spooler; " + body, timeout_ms=1000)
                session.to_printer_prompt()
                shown, waited = session.print_first_copy()
                self.assertEqual(shown, "Device Timeout")
                self.assertGreaterEqual(waited, 0.9)
                self.assertLess(waited, 5)
                session.check_terminal_given_back(1)
                self.assertTrue(group_ends(spooler_group(session.dir)))

    def test_keys_answer_at_once_once_a_slow_job_is_done(self):
        # The job is waited for while the copy prints; the menu then takes
        # its keys at once.
        session = Session(self, "|cat >/dev/null; sleep 1")
        session.to_printer_prompt()
        shown, waited = session.print_first_copy()
        self.assertEqual(shown, MENU_LAST)
        self.assertGreaterEqual(waited, 0.9)
        session.pane.type_line("1")
        answered = time.monotonic()
        session.pane.wait_for_line(PRINTER_PROMPT, "printer prompt again")
        self.assertLess(time.monotonic() - answered, 1)
        self.assertEqual(session.print_first_copy()[0], MENU_LAST)
        session.pane.type_line("3")
        session.check_terminal_given_back(0)

    def test_quitting_leaves_no_spooler_behind(self):
        # Each copy's command ends with its job; the one started for the
        # next copy is stopped at QUIT.
        session = Session(self, "|echo $$ > {dir}/spooler; cat >/dev/null")
        session.to_printer_prompt()
        shown, _ = session.print_first_copy()
        self.assertEqual(shown, MENU_LAST)
        # The next copy's command may not have written its number yet.
        waiting = live_spooler_group(session.dir, 5)
        self.assertIsNotNone(waiting, "no spooler waits for the next copy")
        session.pane.type_line("3")
        session.check_terminal_given_back(0)
        self.assertTrue(group_ends(waiting))


class PrinterFileLink(unittest.TestCase):
    """Another user (`nobody`) plants a link to a file of the user's where
    the printer file will be: in a directory everyone may write to (not
    sticky, so that the kernel's own protected_symlinks rule does not step
    in), in a directory of their own, or by swapping a FIFO made there for
    the link once the program waits at the printer prompt."""

    def setUp(self):
        if os.geteuid() != 0 or shutil.which("setpriv") is None:
            self.skipTest("needs root and setpriv to act as nobody")
        self.nobody = pwd.getpwnam("nobody")
        victim_dir = tempfile.mkdtemp(prefix="fkeylabel-victim-")
        self.addCleanup(shutil.rmtree, victim_dir, True)
        self.victim = os.path.join(victim_dir, "precious")
        with open(self.victim, "w") as f:
            f.write("MINE\n")
        os.chmod(victim_dir, 0o700)

    def as_nobody(self, *command):
        subprocess.run(["setpriv", f"--reuid={self.nobody.pw_uid}",
                        f"--regid={self.nobody.pw_gid}", "--clear-groups", *command],
                       check=True, timeout=10)

    def shared_dir(self, mode, owner):
        shared = tempfile.mkdtemp(prefix="fkeylabel-shared-")
        self.addCleanup(shutil.rmtree, shared, True)
        os.chown(shared, owner, -1)
        os.chmod(shared, mode)
        return shared

    def test_a_link_planted_by_another_user_is_not_followed(self):
        cases = [
            ("link in a directory everyone may write to", 0o777, 0, False, None,
             "is a symbolic link in a directory others can write to"),
            ("link in another user's directory", 0o755, self.nobody.pw_uid, False, None,
             "is a symbolic link in a directory of another user"),
            ("link as a directory part in another user's directory", 0o755, self.nobody.pw_uid,
             False, "sub", "sub is a symbolic link in a directory of another user"),
            ("FIFO swapped for a link at the printer prompt", 0o777, 0, True, None,
             "is a FIFO of another user"),
        ]
        for what, mode, owner, swap, directory_link, message in cases:
            with self.subTest(what):
                shared = self.shared_dir(mode, owner)
                printer = os.path.join(shared, "overlay.prn")
                if swap:
                    self.as_nobody("mkfifo", "-m", "666", printer)
                elif directory_link:
                    # sub leads to the victim's directory: the printer file
                    # would be the victim itself.
                    printer = os.path.join(shared, directory_link, "precious")
                    self.as_nobody("ln", "-s", os.path.dirname(self.victim),
                                   os.path.join(shared, directory_link))
                else:
                    self.as_nobody("ln", "-s", self.victim, printer)
                session = Session(self, printer)
                session.to_printer_prompt()
                if swap:
                    self.as_nobody("sh", "-c", 'ln -s "$1" "$2.new" && mv -f "$2.new" "$2"',
                                   "sh", self.victim, printer)
                planted = os.path.join(shared, directory_link) if directory_link else printer
                self.assertEqual(os.lstat(planted).st_uid, self.nobody.pw_uid)
                self.assertTrue(os.path.islink(planted))
                shown, _ = session.print_first_copy()
                self.assertEqual(shown, "Device Fault")
                session.check_terminal_given_back(1)
                self.assertIn(message, session.text())
                with open(self.victim) as f:
                    self.assertEqual(f.read(), "MINE\n")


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


class UnusableTerminal(unittest.TestCase):
    def test_a_terminal_type_it_cannot_use_is_named(self):
        cases = [
            ("nonexistent", b"fkeylabel: unknown terminal type 'nonexistent' (TERM); set TERM to "
                            b"your terminal's type (for example TERM=xterm-256color)\n"),
            ("dumb", b"fkeylabel: the terminal type 'dumb' (TERM) cannot place the cursor; run "
                     b"fkeylabel in a full-screen terminal (for example TERM=xterm-256color)\n"),
            (None, b"fkeylabel: TERM is not set; set it to your terminal's type "
                   b"(for example TERM=xterm-256color)\n"),
        ]
        for term, message in cases:
            with self.subTest(term=term):
                controller, terminal = os.openpty()
                self.addCleanup(os.close, controller)
                self.addCleanup(os.close, terminal)
                before = termios.tcgetattr(terminal)
                env = {k: v for k, v in os.environ.items() if k != "TERM"}
                if term is not None:
                    env["TERM"] = term
                env["LPT1"] = "/dev/null"
                result = subprocess.run([FKEYLABEL], stdin=terminal, stdout=terminal,
                                        stderr=subprocess.PIPE, env=env, timeout=10)
                self.assertEqual((result.returncode, result.stderr), (1, message))
                self.assertEqual(termios.tcgetattr(terminal), before)


# The classes that mostly wait out time-outs are a ctest test of their own,
# which runs beside the rest.
WAITING = ("SpoolerJobs", "StalledPort")


def part(name):
    """The tests of one part: "waiting" (the classes above), "rest" (every
    other class, new ones among them) or "all"."""
    classes = [c for c in globals().values() if isinstance(c, type) and
               issubclass(c, unittest.TestCase) and c.__module__ == __name__]
    if name != "all":
        classes = [c for c in classes if (c.__name__ in WAITING) == (name == "waiting")]
    loader = unittest.defaultTestLoader
    return unittest.TestSuite(loader.loadTestsFromTestCase(c) for c in classes)


if __name__ == "__main__":
    # usage: fkeylabel_abuse_test.py FKEYLABEL [waiting|rest|all]
    result = unittest.TextTestRunner(verbosity=2).run(
        part(sys.argv[2] if len(sys.argv) > 2 else "all"))
    sys.exit(0 if result.wasSuccessful() else 1)
