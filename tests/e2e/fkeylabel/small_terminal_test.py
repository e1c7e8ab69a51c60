#!/usr/bin/env python3
"""fkeylabel on a terminal smaller than the PC screen's 80 columns by 25 rows.

With fewer rows the answer prompt must stay in view: the terminal shows the
rows of the PC screen around the cursor, from the top row whenever the
cursor is near enough to it. A window made smaller while the program waits
for a key follows at once, without a key being typed. With fewer columns
the program shows its 40-column screens, whose longer lines go on in the
next row, so that no text is cut off.
"""
import os
import shutil
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from tmux_session import TmuxPane  # noqa: E402

WAIT_SECONDS = 10.0
RULE = "            (IT MUST CONTAIN FEWER THAN 13 LETTERS/SPACES)"


class Failed(Exception):
    pass


class Pane(TmuxPane):
    def __init__(self, workdir, columns, rows, command):
        super().__init__(workdir, command, columns, rows)

    def view(self):
        """The pane's rows without trailing blanks, and the cursor (x, y)."""
        lines = self.lines()
        x, y = self.tmux("display", "-p", "#{cursor_x} #{cursor_y}").split()
        return lines, (int(x), int(y))

    def wait_for(self, what, check):
        deadline = time.monotonic() + WAIT_SECONDS
        lines, cursor = self.view()
        while not check(lines, cursor) and time.monotonic() < deadline:
            time.sleep(0.05)
            lines, cursor = self.view()
        if not check(lines, cursor):
            raise Failed(f"{what}: cursor {cursor}, pane:\n" + "\n".join(lines))


def check_short(pane):
    pane.wait_for("directions from the top, cursor on the PC's row 21",
                  lambda lines, cursor: lines[0].endswith("D I R E C T I O N S")
                  and cursor == (0, 20))
    pane.keys("Enter")
    pane.wait_for("title screen", lambda lines, cursor: lines[3] == RULE)
    # Each refusal takes three rows: after seven the prompt is on the PC
    # screen's bottom row, one below what the terminal has.
    for _ in range(7):
        pane.text("ABCDEFGHIJKLM")
        pane.keys("Enter")
    pane.text("XYZ")
    pane.wait_for("prompt on the bottom row in view",
                  lambda lines, cursor: lines[23] == "? XYZ" and cursor == (5, 23)
                  and lines[22] == "" and lines[21] == RULE)
    pane.keys("Enter")
    pane.wait_for("a new screen shown from its top row again",
                  lambda lines, cursor: lines[0] == "                FUNCTION KEY LABEL MAKER"
                  and lines[8] == "INPUT THE FIRST LABEL FOR F-KEY 1" and cursor == (2, 9))
    pane.tmux("resize-window", "-x", "80", "-y", "6")
    pane.wait_for("a smaller window follows the cursor before any key",
                  lambda lines, cursor: lines[5] == "?" and cursor == (2, 5)
                  and lines[4] == "INPUT THE FIRST LABEL FOR F-KEY 1")


def check_narrow(pane):
    # 20 lines, six of them longer than 40 characters: with the cursor's
    # row that is 27 rows, so two scroll off the top.
    pane.wait_for("40-column directions",
                  lambda lines, cursor: lines[2] == "THIS PROGRAM WILL PRINT A FUNCTION KEY L"
                  and lines[3] == "ABEL TO USER SPECIFICATIONS."
                  and lines[23] == "(PRESS ANY KEY TO CONTINUE)" and cursor == (0, 24))
    pane.keys("Enter")
    pane.text("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklm")
    pane.wait_for("40-column title screen, answer going on in the next row",
                  lambda lines, cursor: lines[0] == "      INPUT THE NAME OF THE PROGRAM FOR"
                  and lines[1] == "WHICH YOU ARE CREATING THE"
                  and lines[8] == "? ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijkl"
                  and lines[9] == "m" and cursor == (1, 9))


def run(binary, columns, rows, check):
    workdir = tempfile.mkdtemp(prefix="fkeylabel-small-")
    pane = None
    try:
        command = (f"env LANG=C.UTF-8 LC_ALL=C.UTF-8 LPT1={workdir}/LPT1.PRN "
                   f"{os.path.abspath(binary)}; exec sleep 3600")
        pane = Pane(workdir, columns, rows, command)
        check(pane)
        return 0
    except Failed as failure:
        print(f"{columns}x{rows}: {failure}")
        return 1
    finally:
        if pane:
            pane.close()
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    failures = run(sys.argv[1], 80, 24, check_short) + run(sys.argv[1], 60, 25, check_narrow)
    sys.exit(1 if failures else 0)
