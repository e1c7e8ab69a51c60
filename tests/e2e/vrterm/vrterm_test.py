#!/usr/bin/env python3
"""vrterm in a real terminal: a private tmux server, a private vr, macros
loaded with vorn, keys typed through tmux (below vrterm, as a user types
them) and what the child received read back from `cat -v`.

Arguments: vrterm, vr, vorn.
"""
import contextlib
import os
import pty
import re
import select
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from processes import alive, process_state  # noqa: E402
from tmux_session import TmuxPane  # noqa: E402
from vr_daemon import Daemon  # noqa: E402

VRTERM = VR = VORN = None
WAIT_SECONDS = 10.0

# F1 types text, Return, a control character, a PC character and a cursor
# key; F2 two cursor keys; x an empty text is not: x types a word; Alt-Q
# its own trigger, which must not loop; F4 is empty and swallows its key.
MACROS = (b'<F1> = "ab<^A>\x82<Up>\\r"\n'
          b'<F2> = "<Up><Left>\\r"\n'
          b'<x> = "WORD"\n'
          b'<ALT Q> = "<ALT Q>q\\r"\n'
          b'<F4> = ""\n')

def environment(workdir, socket_path, **more):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": workdir,
           "LANG": "C.UTF-8", "TERM": "screen", "VR_SOCKET": socket_path, "PS1": "$ ", **more}
    return "env -i " + " ".join(f"{k}={shlex.quote(v)}" for k, v in env.items())


class VrtermCase(unittest.TestCase):
    macros = MACROS

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vrterm-test-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.vr = Daemon(self, VR)
        # A trigger waits 80 ms at most on vr's answer, then passes as
        # itself. On a machine busy with other tests, vr goes ahead of them
        # where the test may let it, so that a key that should type its
        # macro does.
        with contextlib.suppress(PermissionError):
            os.setpriority(os.PRIO_PROCESS, self.vr.process.pid, -5)
        macro_file = os.path.join(self.dir, "keys.mac")
        with open(macro_file, "wb") as f:
            f.write(self.macros)
        result = subprocess.run([VORN, "keys.mac"], cwd=self.dir, capture_output=True,
                                env={**os.environ, "VR_SOCKET": self.vr.path})
        self.assertEqual(result.returncode, 0, result.stdout)

    def pane(self, command, socket_path=None, **env):
        """An 80x25 tmux pane whose shell runs `command` with vrterm's environment."""
        socket_path = socket_path or self.vr.path
        workdir = tempfile.mkdtemp(dir=self.dir)
        pane = TmuxPane(workdir,
                        f"{environment(self.dir, socket_path, **env)} sh -c {shlex.quote(command)}")
        self.addCleanup(pane.close)
        return pane

    def vrterm(self, child, socket_path=None, **env):
        """A pane running vrterm with `child` (a shell command)."""
        command = f"{shlex.quote(VRTERM)} sh -c {shlex.quote(child)}; sleep 60"
        return self.pane(command, socket_path, **env)

    def wait_until(self, condition, failure):
        """Waits until `condition()` holds; fails with `failure()` when it never does."""
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline:
            if condition():
                return
            time.sleep(0.05)
        self.fail(failure())

    def wait_for(self, pane, wanted, what):
        """Waits until a line of the pane is `wanted`; fails with the screen."""
        self.wait_until(lambda: wanted in pane.lines(),
                        lambda: f"{what}: no line {wanted!r} in view:\n" + "\n".join(pane.lines()))

    def ready(self, pane, mark="READY"):
        self.wait_for(pane, mark, "the child's start")

    def type_until(self, pane, text, wanted, what):
        """Types `text` and Return until a line of the pane is `wanted`, for
        a change that takes effect at some key; fails with the screen."""
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline:
            pane.text(text)
            pane.keys("Enter")
            typed = time.monotonic()
            while time.monotonic() < typed + 0.5:
                if wanted in pane.lines():
                    return
                time.sleep(0.05)
        self.fail(f"{what}: no line {wanted!r} in view:\n" + "\n".join(pane.lines()))

    def type_key_until(self, pane, key, path, wanted):
        """Presses `key` until the bytes of `path` end with `wanted`, for a
        key that may still be taken for an answer; fails with the bytes."""
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline:
            pane.keys(key)
            pressed = time.monotonic()
            while time.monotonic() < pressed + 0.5:
                if read_bytes(path).endswith(wanted):
                    return
                time.sleep(0.05)
        self.fail(f"{key} never typed {wanted!r}: {read_bytes(path)[-200:]!r}")

    def wait_for_file(self, path):
        """The text of `path` once a whole line is written to it."""
        self.wait_until(lambda: read_line(path) is not None, lambda: f"no {path}")
        return read_line(path)


class Expansion(VrtermCase):
    def test_a_trigger_types_its_text_into_cat(self):
        pane = self.vrterm("echo READY; exec cat -v")
        self.ready(pane)
        pane.keys("F1")
        # Ctrl-A, the PC's é as UTF-8 (M-CM-) in cat -v), Up in normal mode.
        self.wait_for(pane, "ab^AM-CM-)^[[A", "F1's text")
        pane.text("x")
        pane.keys("Enter")
        self.wait_for(pane, "WORD", "x's text")

    def test_keys_out_of_a_macro_are_not_expanded_again_and_empty_swallows(self):
        pane = self.vrterm("echo READY; exec cat -v")
        self.ready(pane)
        pane.keys("M-q")
        self.wait_for(pane, "^[qq", "Alt-Q types itself once, then q")
        pane.keys("F4")
        pane.text("z")
        pane.keys("Enter")
        self.wait_for(pane, "z", "F4 swallowed")

    def test_cursor_keys_follow_the_childs_cursor_key_mode(self):
        for mode, up, left in (("l", "^[[A", "^[[D"), ("h", "^[OA", "^[OD")):
            with self.subTest(mode=mode):
                pane = self.vrterm(f"printf '\\033[?1{mode}'; echo READY; exec cat -v")
                self.ready(pane)
                pane.keys("F2")
                self.wait_for(pane, up + left, f"F2 in mode {mode}")
                # The real keys, passed through, agree with the macro's.
                pane.keys("Up", "Left", "Enter")
                self.wait_for(pane, up + left, f"Up and Left typed in mode {mode}")

    def test_keys_that_are_no_trigger_pass_as_the_terminal_sent_them(self):
        keys = ("q", "F3", "Left", "M-x", "C-b", "Home", "End", "NPage", "F12", "Escape", "Tab",
                "BSpace", "C-Up", "S-F5", "DC")
        # The same keys into cat -v without vrterm, as the reference: the
        # tty's echo line and cat's line.
        plain = self.pane("echo READY; exec cat -v")
        through = self.vrterm("echo READY; exec cat -v")
        for pane in (plain, through):
            self.ready(pane)
            pane.keys(*keys)
            pane.text("\u00e9\u20ac")
            pane.keys("Enter")
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline:
            if plain.lines()[2] and through.lines()[:3] == plain.lines()[:3]:
                break
            time.sleep(0.05)
        self.assertTrue(plain.lines()[2].startswith("q^[OR^[[D^[x^B"), plain.lines())
        self.assertEqual(through.lines()[:3], plain.lines()[:3])

    def test_pasted_text_passes_untouched(self):
        pane = self.vrterm("printf '\\033[?2004h'; echo READY; exec cat -v")
        self.ready(pane)
        pane.tmux("set-buffer", "-b", "clip", "x and x")
        pane.tmux("paste-buffer", "-p", "-b", "clip")
        pane.text("x")
        pane.keys("Enter")
        self.wait_for(pane, "^[[200~x and x^[[201~WORD", "the paste, then a typed x")

    def test_vr_off_and_on_are_seen_at_the_next_key(self):
        pane = self.vrterm("echo READY; exec cat -v")
        self.ready(pane)
        for switch, typed in (("--off", "x"), ("--on", "WORD")):
            result = subprocess.run([VR, switch], capture_output=True, text=True,
                                    env={**os.environ, "VR_SOCKET": self.vr.path})
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(len(result.stdout.splitlines()), 1, result.stdout)
            pane.text("x")
            pane.keys("Enter")
            self.wait_for(pane, typed, f"x after vr {switch}")


class Watch(VrtermCase):
    """vrterm keeps the trigger keys from vr's watch: only a trigger asks vr,
    and a change is in force at the first key after the program that made
    it has returned."""

    def run_tool(self, *command):
        result = subprocess.run(command, cwd=self.dir, capture_output=True,
                                env={**os.environ, "VR_SOCKET": self.vr.path})
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_a_key_that_is_no_trigger_asks_vr_nothing(self):
        self.assertIsNotNone(shutil.which("strace"),
                             "strace is missing; scripts/install-deps.sh test installs it")
        trace = os.path.join(self.dir, "trace")
        pane = self.pane(f"strace -qq -e trace=sendto,sendmsg,write -o {trace} "
                         f"{shlex.quote(VRTERM)} sh -c 'echo READY; exec cat -v'; sleep 60")
        self.ready(pane)

        def sent_to_vr():
            # vrterm writes to vr's socket with send(); to the terminals with write().
            with open(trace) as f:
                return sum(1 for line in f if line.startswith(("sendto(", "sendmsg(")))
        before = sent_to_vr()
        self.assertGreater(before, 0, "vrterm never reached vr")
        pane.keys("q", "F3", "Left", "M-x", "C-b", "F12", "Enter")
        self.wait_for(pane, "q^[OR^[[D^[x^B^[[24~", "the keys that are no trigger")
        self.assertEqual(sent_to_vr(), before)
        # The trace does see a question: a trigger asks for its text.
        pane.text("x")
        pane.keys("Enter")
        self.wait_for(pane, "WORD", "x's text")
        self.assertGreater(sent_to_vr(), before)

    def test_the_first_key_after_a_change_sees_it(self):
        # Written straight to vrterm's terminal the moment the program that
        # made the change returns: y has a macro only in new.mac, x only in
        # keys.mac; expansion off passes both.
        with open(os.path.join(self.dir, "new.mac"), "wb") as f:
            f.write(b'<y> = "YES"\n')
        steps = ((["vorn", "new.mac"], "xYES"), (["vr", "--off"], "xy"),
                 (["vr", "--on"], "xYES"), (["vorn", "keys.mac"], "WORDy"),
                 (["vr", "--off"], "xy"), (["vorn", "new.mac"], "xy"), (["vr", "--on"], "xYES"))
        tools = {"vorn": VORN, "vr": VR}
        term = OwnTerminal(self, "stty -echo; echo READY; exec cat -v")
        term.read_until(b"READY")
        for round_number in range(3):
            for number, (command, typed) in enumerate(steps):
                with self.subTest(round=round_number, step=" ".join(command)):
                    self.run_tool(tools[command[0]], *command[1:])
                    term.seen = b""
                    term.write(f"{number}xy\r".encode())
                    term.read_until(f"{number}{typed}\r\n".encode())

    def test_vr_stopped_and_started_again_is_watched_again(self):
        pane = self.vrterm("echo READY; exec cat -v")
        self.ready(pane)
        self.vr.process.terminate()
        self.vr.process.wait(timeout=WAIT_SECONDS)
        pane.text("x")
        pane.keys("Enter")
        self.wait_for(pane, "x", "x with vr gone")
        again = subprocess.Popen([VR, "-f"], env={**os.environ, "VR_SOCKET": self.vr.path},
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(stop, again)
        self.addCleanup(again.stdout.close)
        self.assertTrue(again.stdout.readline().startswith(b"VR installed"))
        self.run_tool(VORN, "keys.mac")
        self.type_until(pane, "x", "WORD", "x once vr is back")
        # The watch is made again too: a change is in force at the next key.
        self.run_tool(VR, "--off")
        pane.text("xx")
        pane.keys("Enter")
        self.wait_for(pane, "xx", "x after vr --off")
        said = [line for line in pane.lines() if line.startswith("vrterm:")]
        self.assertEqual(said, [], pane.lines())


class Terminal(VrtermCase):
    def test_without_a_resident_everything_passes_and_it_is_said_once(self):
        missing = os.path.join(self.dir, "none", "vr.sock")
        pane = self.vrterm("echo READY; exec cat -v", socket_path=missing)
        self.ready(pane)
        pane.keys("F1")
        pane.text("x")
        pane.keys("Enter")
        self.wait_for(pane, "^[OPx", "keys passed through")
        said = [line for line in pane.lines() if line.startswith("vrterm:")]
        self.assertEqual(len(said), 1, pane.lines())
        self.assertIn("no resident", said[0])

    def test_a_socket_directory_open_to_others_is_not_used(self):
        os.chmod(self.vr.dir, 0o755)
        pane = self.vrterm("echo READY; exec cat -v")
        self.ready(pane)
        pane.keys("F1")
        pane.text("x")
        pane.keys("Enter")
        self.wait_for(pane, "^[OPx", "keys passed through")
        said = [line for line in pane.lines() if "not using it" in line]
        self.assertEqual(len(said), 1, pane.lines())

    def test_a_vr_that_does_not_answer_holds_up_one_key_not_each(self):
        pane = self.vrterm("echo READY; exec cat -v", VR_TIMEOUT_MS="1000")
        self.ready(pane)
        os.kill(self.vr.process.pid, signal.SIGSTOP)
        self.addCleanup(os.kill, self.vr.process.pid, signal.SIGCONT)
        # At 1 s a key, the line would take longer than the wait.
        pane.text("x" * 12)
        pane.keys("Enter")
        self.wait_for(pane, "x" * 12, "keys past a stopped vr")

    def test_a_stopped_vr_holds_up_no_key_and_is_used_again_when_it_answers(self):
        # No VR_TIMEOUT_MS: vr's own 5 s would hold up a key for 5 s.
        pane = self.vrterm("echo READY; exec cat -v")
        self.ready(pane)
        os.kill(self.vr.process.pid, signal.SIGSTOP)
        self.addCleanup(os.kill, self.vr.process.pid, signal.SIGCONT)
        started = time.monotonic()
        for count in range(1, 6):
            # One key at a time, each once the one before has arrived (the
            # tty echoes it): no key waits for vr's answer.
            pane.text("x")
            self.wait_until(lambda: any(line.startswith("x" * count) for line in pane.lines()),
                            lambda: f"key {count} past a stopped vr:\n" + "\n".join(pane.lines()))
        self.assertLess(time.monotonic() - started, 2.0, "5 keys past a stopped vr")
        pane.keys("Enter")
        self.wait_for(pane, "x" * 5, "the keys past a stopped vr")
        os.kill(self.vr.process.pid, signal.SIGCONT)
        self.type_until(pane, "x", "WORD", "x once vr answers again")

    def test_a_stopped_vr_costs_a_key_100_ms_at_most_at_the_child(self):
        # The first key past a freshly stopped vr waits on it, the ones after
        # it pass at once. Each try stops vr, times three keys, and lets vr
        # answer again until x types its macro once more. A busy machine adds
        # its own delays to any try, so the best of up to five counts.
        arrivals = os.path.join(self.dir, "arrivals")
        term = OwnTerminal(self, arrival_child(arrivals))
        term.read_until(b"READY")
        pid = self.vr.process.pid
        self.addCleanup(os.kill, pid, signal.SIGCONT)
        tries = []
        for _ in range(5):
            os.kill(pid, signal.SIGSTOP)
            costs = []
            for key in b"xyx":
                reads = len(arrived(arrivals))
                sent = time.monotonic()
                term.write(bytes([key]))
                self.wait_until(lambda: len(arrived(arrivals)) > reads,
                                lambda: f"{chr(key)} never reached the child: {arrived(arrivals)}")
                got, at = arrived(arrivals)[reads]
                self.assertEqual(got, bytes([key]))
                costs.append(at - sent)
            os.kill(pid, signal.SIGCONT)
            tries.append(costs)
            if max(costs) <= 0.100:
                break
            self.type_until_macro(term, arrivals)
        sys.stderr.write("\nkeys past a stopped vr, at the child: " + "; ".join(
            ", ".join(f"{cost * 1000:.1f} ms" for cost in costs) for costs in tries) + "\n")
        self.assertLessEqual(min(max(costs) for costs in tries), 0.100, tries)

    def type_until_macro(self, term, arrivals):
        """Types x until vr answers again and it arrives as its macro."""
        deadline = time.monotonic() + WAIT_SECONDS
        reads = len(arrived(arrivals))
        while b"WORD" not in b"".join(got for got, _ in arrived(arrivals)[reads:]):
            self.assertLess(time.monotonic(), deadline, "x typed no macro once vr answered")
            term.write(b"x")
            time.sleep(0.1)

    def test_a_resize_reaches_the_child(self):
        size = os.path.join(self.dir, "size")
        pane = self.vrterm(f"trap 'stty size > {size}' WINCH; stty size; echo READY; "
                           "while :; do sleep 0.05; done")
        self.ready(pane)
        self.assertIn("25 80", pane.lines())
        pane.tmux("resize-window", "-x", "100", "-y", "30")
        self.assertEqual(self.wait_for_file(size), "30 100")

    def test_the_exit_status_is_the_childs_and_the_terminal_is_given_back(self):
        cases = (("exit 3", "3"), ("kill -KILL $$", str(128 + 9)),
                 # vrterm itself stopped by SIGTERM ends by it.
                 ("kill -TERM $PPID; sleep 5", str(128 + 15)))
        for child, status in cases:
            with self.subTest(child=child):
                out = tempfile.mkdtemp(dir=self.dir)
                before, after, rc = (os.path.join(out, name) for name in ("before", "after", "rc"))
                command = (f"stty -g > {before}; {shlex.quote(VRTERM)} sh -c {shlex.quote(child)}; "
                           f"echo $? > {rc}; stty -g > {after}; sleep 60")
                self.pane(command)
                self.assertEqual(self.wait_for_file(rc), status)
                self.assertEqual(self.wait_for_file(after), self.wait_for_file(before))

    def test_a_stop_gives_the_terminal_back_and_fg_takes_it_again(self):
        out = self.dir
        pane = self.pane("exec sh -i")
        # Typed before the shell's first prompt, the prompt would come after
        # the echoed command and the child's first line would share its row.
        self.wait_for(pane, "$", "the shell's prompt")
        pane.text(f"stty -g > {out}/before; {shlex.quote(VRTERM)} sh -c "
                  f"'echo $PPID > {out}/pid; echo READY; exec cat -v'")
        pane.keys("Enter")
        self.ready(pane)
        vrterm_pid = int(self.wait_for_file(f"{out}/pid"))
        terminal = pane.tmux("display-message", "-p", "#{pane_tty}").strip()
        os.kill(vrterm_pid, signal.SIGTSTP)
        # Typed before vrterm has stopped, the line would go to cat.
        self.wait_until(lambda: process_state(vrterm_pid) == "T",
                        lambda: f"vrterm not stopped: {process_state(vrterm_pid)}")
        pane.text(f"stty -g > {out}/after")
        pane.keys("Enter")
        self.assertEqual(self.wait_for_file(f"{out}/after"), self.wait_for_file(f"{out}/before"))
        pane.text("fg")
        pane.keys("Enter")
        self.wait_until(lambda: process_state(vrterm_pid) != "T" and is_raw(terminal),
                        lambda: f"vrterm did not take the terminal again: "
                                f"{process_state(vrterm_pid)}, raw {is_raw(terminal)}")
        pane.text("x")
        pane.keys("Enter")
        self.wait_for(pane, "WORD", "x typed after fg")

    def test_the_terminal_closing_ends_vrterm_and_its_child(self):
        pids = os.path.join(self.dir, "pids")
        pane = self.vrterm(f"echo $PPID $$ > {pids}; echo READY; exec sleep 60")
        self.ready(pane)
        vrterm_pid, child_pid = (int(p) for p in self.wait_for_file(pids).split())
        pane.close()
        self.wait_until(lambda: not any(alive(pid) for pid in (vrterm_pid, child_pid)),
                        lambda: "vrterm or its child still runs after its terminal closed")


class TerminalAnswers(VrtermCase):
    """The terminal's answers to what the child's output asks are not keys,
    though they look like F3 (ESC [ 1 ; 1 R) and Ctrl-F3 (ESC [ 1 ; 5 R)."""
    macros = MACROS + b'<F3> = "three"\n<^F3> = "ctrlthree"\n<r> = "RED"\n'

    def test_a_cursor_report_reaches_the_child_and_f3_pressed_still_types_its_macro(self):
        # tmux answers the two questions where the cursor is, at row 1,
        # columns 1 and 5; the answers reach cat's line before the keys.
        # Unechoed, they show only in cat's copy of the line, never across
        # the line READY is on.
        queries = "\\033[2J\\033[1;1H\\033[6n\\033[1;5H\\033[6n\\033[5;1H"
        pane = self.vrterm(f"stty -echo; printf '{queries}'; echo READY; exec cat -v")
        self.ready(pane)
        pane.keys("F3", "C-F3", "Enter")
        self.wait_for(pane, "^[[1;1R^[[1;5Rthreectrlthree", "the answers, then F3 and Ctrl-F3")

    def test_a_colour_answered_is_not_keys(self):
        # The background colour's answer ESC ] 11 ; rgb:... ESC \ read as
        # keys would be Alt-] and a line of characters, its r typing RED.
        # tmux does not answer it without a client, so the test is the
        # terminal.
        term = OwnTerminal(self, "printf '\\033]11;?\\033\\\\'; echo READY; exec cat -v")
        term.read_until(b"READY")
        self.assertIn(b"\033]11;?\033\\", term.seen)
        term.write(b"\033]11;rgb:ffff/ffff/ffff\033\\\r")
        # The tty's echo of the line, then cat's copy of it.
        shown = b"^[]11;rgb:ffff/ffff/ffff^[\\\r\n"
        term.read_until(shown + shown)


class SlowAnswers(VrtermCase):
    """Answers owed however many questions were asked and however late the
    terminal answers them; vrterm's own question is its to take. Ctrl-F3
    (ESC [ 1 ; 5 R) reads as the cursor's report at row 1, column 5."""
    macros = MACROS + b'<^F3> = "ctrlthree"\n'

    def test_the_answers_to_1500_questions_are_not_keys(self):
        got = os.path.join(self.dir, "got")
        questions = "\\033[6n" * 1500
        pane = self.vrterm(f"stty raw -echo; printf '\\033[1;5H{questions}\\033[5;1HREADY\\r\\n'; "
                           f"exec cat > {got}")
        self.ready(pane)
        report = b"\033[1;5R"
        self.wait_until(lambda: read_bytes(got).count(report) >= 1500,
                        lambda: f"{read_bytes(got).count(report)} reports of 1500 came")
        time.sleep(0.3)
        self.assertEqual(read_bytes(got), report * 1500)
        # Once answered, Ctrl-F3 is the key again.
        self.type_key_until(pane, "C-F3", got, b"ctrlthree")
        self.assertEqual(read_bytes(got).count(report), 1500)

    def test_a_terminal_that_answers_late_types_no_macro(self):
        got = os.path.join(self.dir, "got")
        term = OwnTerminal(self, f"stty raw -echo; printf '\\033[1;5H\\033[6nREADY\\r\\n'; "
                                 f"exec cat > {got}")
        term.read_until(b"READY")
        # Longer than any wait a timer could give it.
        time.sleep(3.5)
        term.answer_in_order()
        self.wait_until(lambda: b"\033[1;5R" in read_bytes(got),
                        lambda: f"the late report never came: {read_bytes(got)!r}")
        time.sleep(0.3)
        self.assertEqual(read_bytes(got), b"\033[1;5R")
        self.press_ctrl_f3_until_macro(term, got, "Ctrl-F3 typed no macro")
        self.assertRegex(read_bytes(got), rb"^\033\[1;5R(\033\[1;5R)*ctrlthree$")

    def test_text_that_asks_nothing_in_utf8_leaves_keys_keys(self):
        # Л is D0 9B: its second byte is no CSI, so "Л6n" asks nothing and
        # Ctrl-F3 types its macro at once, even where nothing would answer.
        # The 8-bit CSI in UTF-8 is C2 9B.
        got = os.path.join(self.dir, "got")
        term = OwnTerminal(self, f"stty raw -echo; printf '\\320\\2336n READY\\r\\n'; "
                                 f"exec cat > {got}", LANG="C.UTF-8")
        term.read_until(b"READY")
        self.press_ctrl_f3_until_macro(term, got, "Ctrl-F3 after \u041b")
        self.assertRegex(read_bytes(got), rb"^(\033\[1;5R)*ctrlthree$")

    def press_ctrl_f3_until_macro(self, term, got, what):
        """Sends Ctrl-F3 until the bytes of `got` end with its macro. A vr
        too busy to answer within a key's wait lets the key pass as itself,
        so it may take a few presses; five within about a second, far less
        than the seconds a key taken for an owed answer stays raw."""
        for _ in range(5):
            term.write(b"\033[1;5R")
            pressed = time.monotonic()
            while time.monotonic() < pressed + 0.2:
                if read_bytes(got).endswith(b"ctrlthree"):
                    return
                time.sleep(0.02)
        self.fail(f"{what}: {read_bytes(got)!r}")

    def test_a_key_waits_25_ms_at_most_on_an_answer_owed(self):
        # The terminal never answers the colour questions; Alt-] and digits
        # typed fast look like the start of an answer. Up to ten tries, one
        # question each, the best counted: a busy machine adds its own
        # delays to any of them.
        arrivals = os.path.join(self.dir, "arrivals")
        term = OwnTerminal(self, "printf '" + "\\033]11;?\\a" * 10 + "'; " + arrival_child(arrivals))
        term.read_until(b"READY")
        holds = []
        while len(holds) < 10 and (not holds or min(holds) > 0.025):
            reads = len(arrived(arrivals))
            sent = time.monotonic()
            term.write(b"\033]")
            for _ in range(30):
                time.sleep(0.01)
                term.write(b"1")
            self.wait_until(lambda: len(arrived(arrivals)) > reads,
                            lambda: "Alt-] never reached the child")
            got, at = arrived(arrivals)[reads]
            self.assertTrue(got.startswith(b"\033]"), got)
            holds.append(at - sent)
            self.wait_until(lambda: b"".join(got for got, _ in arrived(arrivals)).count(b"1")
                            == 30 * len(holds), lambda: "the digits never reached the child")
        sys.stderr.write(f"\nAlt-] behind an owed answer, at the child: "
                         f"{', '.join(f'{hold * 1000:.1f} ms' for hold in holds)}\n")
        self.assertLessEqual(min(holds), 0.025, holds)


class OwnTerminal:
    """vrterm running `child` (a shell command) on a pseudo-terminal that the
    test reads and writes itself, as the user's terminal."""

    def __init__(self, test, child, **more):
        self.test = test
        self.master, slave = pty.openpty()
        test.addCleanup(os.close, self.master)
        test.addCleanup(os.close, slave)
        self.slave = slave
        self.modes = termios.tcgetattr(slave)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "screen",
               "VR_SOCKET": test.vr.path, **more}
        self.process = subprocess.Popen([VRTERM, "sh", "-c", child], stdin=slave, stdout=slave,
                                        stderr=slave, env=env, start_new_session=True)
        test.addCleanup(stop, self.process)
        self.seen = b""

    def read_until(self, wanted):
        """Reads the terminal's output until it holds `wanted`; fails with what came."""
        deadline = time.monotonic() + WAIT_SECONDS
        while wanted not in self.seen and time.monotonic() < deadline:
            if select.select([self.master], [], [], 0.1)[0]:
                self.seen += os.read(self.master, 65536)
        self.test.assertIn(wanted, self.seen)

    def write(self, data):
        """What the terminal sends: keys, answers."""
        os.write(self.master, data)

    def answer_in_order(self):
        """Answers, as a terminal does and in order, the cursor and status
        questions it has seen, with the cursor at row 1, column 5."""
        self.read_until(b"")
        answers = {b"\033[6n": b"\033[1;5R", b"\033[5n": b"\033[0n"}
        asked = re.findall(rb"\033\[[56]n", self.seen)
        self.write(b"".join(answers[question] for question in asked))


class Signals(VrtermCase):
    def test_a_signal_ends_vrterm_while_its_terminal_takes_no_output(self):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                self.end_blocked_vrterm_by(sig)

    def end_blocked_vrterm_by(self, sig):
        # The test's terminal stops reading once the child has started: the
        # child's endless output fills it.
        pid_file = os.path.join(tempfile.mkdtemp(dir=self.dir), "pid")
        term = OwnTerminal(self, f"echo $$ > {pid_file}; echo READY; exec yes")
        term.read_until(b"READY")
        child = int(self.wait_for_file(pid_file))
        self.wait_until(lambda: output_stalled(child), lambda: "the child's output never stalled")
        os.kill(term.process.pid, sig)
        try:
            term.process.wait(timeout=WAIT_SECONDS)
        except subprocess.TimeoutExpired:
            self.fail(f"vrterm still runs after {sig.name} with its output blocked")
        self.assertEqual(term.process.returncode, -sig)
        self.assertEqual(termios.tcgetattr(term.slave), term.modes)


def output_stalled(pid):
    """True when `pid` has written nothing for a while (its output blocked);
    True as well when it has gone."""
    def written():
        try:
            with open(f"/proc/{pid}/io") as f:
                return next(line for line in f if line.startswith("wchar:"))
        except (FileNotFoundError, ProcessLookupError):
            return None
    first = written()
    time.sleep(0.3)
    return first == written()


def stop(process):
    """Kills `process` if it still runs, and waits for it."""
    if process.poll() is None:
        process.kill()
    process.wait()


def is_raw(terminal):
    """True when the terminal device reads keys one by one, unechoed."""
    fd = os.open(terminal, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        local_modes = termios.tcgetattr(fd)[3]
    finally:
        os.close(fd)
    return local_modes & (termios.ICANON | termios.ECHO) == 0


def arrival_child(path):
    """A child (a shell command) that reads its terminal raw and unechoed,
    and notes in `path` each read's bytes and the moment they came."""
    program = ("import os, time\n"
               "print('READY', end='\\r\\n', flush=True)\n"
               f"with open({path!r}, 'w') as out:\n"
               "    while True:\n"
               "        got = os.read(0, 4096)\n"
               "        out.write(f'{got.hex()} {time.monotonic()}\\n'); out.flush()\n")
    return f"stty raw -echo; exec {shlex.quote(sys.executable)} -c {shlex.quote(program)}"


def arrived(path):
    """What `arrival_child` noted so far: (bytes, moment) for each read."""
    try:
        with open(path) as f:
            text = f.read()
    except FileNotFoundError:
        return []
    whole = text.splitlines()[:text.count("\n")]
    return [(bytes.fromhex(got), float(at)) for got, at in (line.split() for line in whole)]


def read_bytes(path):
    """The bytes of `path` so far; none when it is not there."""
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""


def read_line(path):
    """The text of `path` without its line end once the line is whole; else None."""
    try:
        with open(path) as f:
            text = f.read()
    except FileNotFoundError:
        return None
    return text.strip() if text.endswith("\n") else None


if __name__ == "__main__":
    VRTERM, VR, VORN = (os.path.abspath(p) for p in sys.argv[1:4])
    del sys.argv[1:4]
    unittest.main()
