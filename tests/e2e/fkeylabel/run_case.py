#!/usr/bin/env python3
"""Runs one fkeylabel end-to-end case in a real terminal under tmux.

The program runs in an 80x25 tmux pane (40x25 for a case whose `columns`
file says 40) with a UTF-8 locale; the script's
keys are typed with send-keys, each screen step waits (bounded) until the
pane shows the expected screen, and the bytes sent to LPT1 are compared
with expected.prn. Exit status 77 means the case needs something this
target cannot give it (ctest shows it as skipped).
"""
import argparse
import difflib
import os
import shlex
import shutil
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from tmux_session import TmuxPane  # noqa: E402

ROWS, COLS = 25, 80
SKIP = 77
WAIT_SECONDS = 10.0
# After Esc the program must see a pause, or Esc and the next key would
# read as one key sequence.
ESC_PAUSE = 0.15

# Case key names to tmux key names.
KEYS = {
    "Enter": "Enter", "Esc": "Escape", "Tab": "Tab", "BSpace": "BSpace",
    "Del": "DC", "Ins": "IC", "Home": "Home", "End": "End", "C-End": "C-End",
    "Left": "Left", "Right": "Right", "Up": "Up", "Down": "Down", "C-c": "C-c",
    "M-x": "M-x", "M-1": "M-1", "C-l": "C-l", "C-n": "C-n", "C-o": "C-o", "C-r": "C-r",
    **{f"F{n}": f"F{n}" for n in range(1, 11)},
}


class CaseFailed(Exception):
    pass


class Pane(TmuxPane):
    """One private tmux server with one pane of 25 rows."""

    def __init__(self, workdir, command, columns=COLS):
        super().__init__(workdir, command, columns, ROWS)

    def capture(self):
        return normalise("\n".join(self.lines()))


def normalise(text):
    lines = [line.rstrip() for line in text.split("\n")][:ROWS]
    return lines + [""] * (ROWS - len(lines))


def read_screen(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    if len(lines) != ROWS:
        raise CaseFailed(f"{path}: {len(lines)} lines, not {ROWS}")
    return normalise("\n".join(lines))


def wait_for_screen(pane, expected, name):
    deadline = time.monotonic() + WAIT_SECONDS
    shown = pane.capture()
    while shown != expected and time.monotonic() < deadline:
        time.sleep(0.05)
        shown = pane.capture()
    if shown != expected:
        diff = "\n".join(difflib.unified_diff(expected, shown, "expected " + name, "shown",
                                              lineterm=""))
        raise CaseFailed(f"screen {name} not shown within {WAIT_SECONDS:.0f} s:\n{diff}")


def wait_for_status(status_file):
    deadline = time.monotonic() + WAIT_SECONDS
    while time.monotonic() < deadline:
        if os.path.exists(status_file):
            with open(status_file) as f:
                text = f.read().strip()
            if text:
                return int(text)
        time.sleep(0.05)
    raise CaseFailed(f"the program did not end within {WAIT_SECONDS:.0f} s")


def printer_setup(case_dir, workdir):
    """The environment that gives LPT1 the state the case asks for, and the
    file that collects what it prints (None when nothing can be collected)."""
    state_file = os.path.join(case_dir, "lpt1")
    state = open(state_file).read().strip() if os.path.exists(state_file) else "ready"
    env = {}
    unset = []
    collected = None
    if state == "ready":
        collected = os.path.join(workdir, "LPT1.PRN")
        open(collected, "wb").close()
        env["LPT1"] = collected
    elif state == "none":
        # Set but empty: no port. (Unset, the overlay would go into a file.)
        env["LPT1"] = ""
    elif state == "fault":
        env["LPT1"] = "|exit 1"
    elif state == "paper":
        # A device with no room left answers as a printer out of paper.
        env["LPT1"] = "/dev/full"
    elif state == "timeout":
        fifo = os.path.join(workdir, "LPT1.FIFO")
        os.mkfifo(fifo)
        env["LPT1"] = fifo
        env["FKEYLABEL_LPT_TIMEOUT_MS"] = "500"
    else:
        raise CaseFailed(f"unknown printer state {state!r}")
    return env, unset, collected


def case_columns(case_dir):
    """The screen width the case is written for: a terminal narrower than 80
    columns gives the program its 40-column screens."""
    path = os.path.join(case_dir, "columns")
    columns = int(open(path).read().strip()) if os.path.exists(path) else COLS
    if columns not in (40, 80):
        raise CaseFailed(f"columns {columns}: only 40 or 80")
    return columns


def run(binary, case_dir):
    script = [line.rstrip("\n") for line in open(os.path.join(case_dir, "script"))]
    for line in script:
        if line == "key C-Break":
            print("Ctrl-Break cannot be typed on a terminal")
            return SKIP
    workdir = tempfile.mkdtemp(prefix="fkeylabel-e2e-")
    pane = None
    try:
        env, unset, collected = printer_setup(case_dir, workdir)
        status_file = os.path.join(workdir, "status")
        env.update({"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"})
        program = ["env"] + [f"-u{name}" for name in unset + ["LPT2", "LPT3"]]
        program += [f"{k}={v}" for k, v in env.items()] + [os.path.abspath(binary)]
        command = (f"cd {shlex.quote(workdir)}; {shlex.join(program)}; "
                   f"echo $? > {shlex.quote(status_file)}; exec sleep 3600")
        pane = Pane(workdir, command, case_columns(case_dir))
        last_screen = None
        ended = False
        for number, line in enumerate(script, 1):
            if not line.strip():
                continue
            verb, _, arg = line.partition(" ")
            if verb == "type":
                pane.text(arg)
            elif verb == "key":
                if arg not in KEYS:
                    raise CaseFailed(f"script line {number}: unknown key {arg!r}")
                pane.keys(KEYS[arg])
                if arg == "Esc":
                    time.sleep(ESC_PAUSE)
            elif verb == "screen":
                last_screen = (arg, read_screen(os.path.join(case_dir, arg)))
                wait_for_screen(pane, last_screen[1], arg)
            elif verb == "exit":
                status = wait_for_status(status_file)
                ended = True
                if status != int(arg):
                    raise CaseFailed(f"exit status {status}, expected {arg}")
                if last_screen:
                    # The last screen stays in view once the terminal is given back.
                    wait_for_screen(pane, last_screen[1], last_screen[0] + " after the end")
            else:
                raise CaseFailed(f"script line {number}: unknown step {line!r}")
        if not ended:
            time.sleep(0.5)
        expected_prn = os.path.join(case_dir, "expected.prn")
        if os.path.exists(expected_prn) and collected:
            with open(expected_prn, "rb") as f:
                expected = f.read()
            with open(collected, "rb") as f:
                printed = f.read()
            if printed != expected:
                raise CaseFailed(f"printer bytes differ:\n expected {expected!r}\n printed  {printed!r}")
        return 0
    except CaseFailed as failure:
        print(f"{os.path.basename(case_dir)}: {failure}")
        return 1
    finally:
        if pane:
            pane.close()
        shutil.rmtree(workdir, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("case_dir")
    args = parser.parse_args()
    sys.exit(run(args.binary, args.case_dir))


if __name__ == "__main__":
    main()
