#!/usr/bin/env python3
"""fkeylabel gives the terminal back on every way out.

Runs fkeylabel from an interactive shell in an 80x25 tmux pane, ends it in
one of several ways, and checks that the terminal settings are exactly those
from before, that the shell answers a typed command again, and that the last
screen the program showed is still in view. A last check closes the
terminal under the running program and expects the program to end.
"""
import os
import shlex
import signal
import sys
import tempfile
import time
import shutil

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from processes import alive  # noqa: E402
from tmux_session import TmuxPane  # noqa: E402

WAIT_SECONDS = 10.0
DIRECTIONS_LAST = "(PRESS ANY KEY TO CONTINUE)"


class Failed(Exception):
    pass


class Pane(TmuxPane):
    def __init__(self, workdir, command):
        super().__init__(workdir, command, 80, 25)

    def type_line(self, text):
        self.text(text)
        self.keys("Enter")

    def wait_for_line(self, wanted, what):
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline:
            if wanted in self.lines():
                return
            time.sleep(0.05)
        raise Failed(f"{what}: no line {wanted!r} in view:\n" + "\n".join(self.lines()))


def shell_command(workdir):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": workdir,
           "LANG": "C.UTF-8", "PS1": "$ ", "TERM": "screen"}
    return "env -i " + " ".join(f"{k}={shlex.quote(v)}" for k, v in env.items()) + " /bin/sh"


def program_pid(workdir):
    with open(os.path.join(workdir, "pid")) as f:
        return int(f.read())


def end_by_break(pane, workdir):
    pane.tmux("send-keys", "Enter")
    pane.wait_for_line("            (IT MUST CONTAIN FEWER THAN 13 LETTERS/SPACES)", "title screen")
    pane.tmux("send-keys", "-l", "HALF")
    pane.tmux("send-keys", "C-c")
    return 1, "*Break*"


def end_by_quit(pane, workdir):
    for _ in range(22):
        pane.tmux("send-keys", "Enter")
    pane.wait_for_line("PRESS ANY KEY TO BEGIN PRINTING YOUR LABEL.", "printer prompt")
    pane.tmux("send-keys", "Enter")
    pane.wait_for_line("               (SELECT 1-3 TO CONTINUE)", "menu")
    pane.tmux("send-keys", "-l", "3")
    pane.tmux("send-keys", "Enter")
    return 0, None


def end_by_signal(sig):
    def end(pane, workdir):
        os.kill(program_pid(workdir), sig)
        # A shell drops the rest of its command line when the command dies
        # of SIGINT, so no status is shown then.
        return (None if sig == signal.SIGINT else 128 + sig), DIRECTIONS_LAST
    return end


WAYS_OUT = [
    ("Ctrl-C at an answer", end_by_break),
    ("QUIT at the menu", end_by_quit),
    ("SIGTERM", end_by_signal(signal.SIGTERM)),
    ("SIGHUP", end_by_signal(signal.SIGHUP)),
    ("SIGINT from outside", end_by_signal(signal.SIGINT)),
]


def check_way_out(binary, name, end):
    workdir = tempfile.mkdtemp(prefix="fkeylabel-tty-")
    pane = Pane(workdir, shell_command(workdir))
    try:
        pane.type_line(f"cd {shlex.quote(workdir)} && stty -g > before")
        run = (f"LPT1={shlex.quote(os.path.join(workdir, 'LPT1.PRN'))} "
               f"sh -c 'echo $$ > pid; exec {shlex.quote(os.path.abspath(binary))}'; echo rc=$?")
        pane.type_line(run)
        pane.wait_for_line(DIRECTIONS_LAST, name + ": directions")
        status, last_words = end(pane, workdir)
        if status is not None:
            pane.wait_for_line(f"rc={status}", name + ": exit status")
        pane.wait_for_line("$", name + ": shell prompt")
        if last_words and last_words not in pane.lines():
            raise Failed(f"{name}: the last screen ({last_words!r}) is not in view")
        pane.type_line("stty -g | cmp -s - before && echo TTY-SAME || echo TTY-CHANGED")
        pane.wait_for_line("TTY-SAME", name + ": terminal settings")
        pane.type_line("echo ok")
        pane.wait_for_line("ok", name + ": shell answers")
    finally:
        pane.close()
        shutil.rmtree(workdir, ignore_errors=True)


def check_closed_terminal(binary):
    """The terminal goes away under the program: it must end, not spin."""
    workdir = tempfile.mkdtemp(prefix="fkeylabel-tty-")
    command = (f"cd {shlex.quote(workdir)} && LANG=C.UTF-8 LPT1=LPT1.PRN "
               f"sh -c 'echo $$ > pid; exec {shlex.quote(os.path.abspath(binary))}'")
    pane = Pane(workdir, command)
    try:
        pane.wait_for_line(DIRECTIONS_LAST, "closed terminal: directions")
        pid = program_pid(workdir)
        pane.close()
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline:
            if not alive(pid):
                return
            time.sleep(0.05)
        raise Failed("closed terminal: the program still runs")
    finally:
        pane.close()
        shutil.rmtree(workdir, ignore_errors=True)


def main():
    binary = sys.argv[1]
    failures = 0
    for name, end in WAYS_OUT:
        try:
            check_way_out(binary, name, end)
            print(f"ok: {name}")
        except Failed as failure:
            print(f"FAILED: {failure}")
            failures += 1
    try:
        check_closed_terminal(binary)
        print("ok: closed terminal")
    except Failed as failure:
        print(f"FAILED: {failure}")
        failures += 1
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
