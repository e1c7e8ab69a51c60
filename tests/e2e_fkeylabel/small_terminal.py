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
import subprocess
import sys
import tempfile
import time

WAIT_SECONDS = 10.0
RULE = "            (IT MUST CONTAIN FEWER THAN 13 LETTERS/SPACES)"


class Failed(Exception):
    pass


class Pane:
    def __init__(self, workdir, columns, rows, command):
        self.socket = os.path.join(workdir, "tmux.sock")
        conf = os.path.join(workdir, "tmux.conf")
        with open(conf, "w") as f:
            f.write("set -g status off\nset -g default-terminal screen\n")
        self.tmux("-f", conf, "new-session", "-d", "-x", str(columns), "-y", str(rows),
                  command)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket, *args], check=True,
                              stdout=subprocess.PIPE, text=True).stdout

    def view(self):
        """The pane's rows without trailing blanks, and the cursor (x, y)."""
        lines = [line.rstrip() for line in self.tmux("capture-pane", "-p").split("\n")]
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

    def keys(self, *names):
        self.tmux("send-keys", *names)

    def text(self, text):
        self.tmux("send-keys", "-l", "--", text)

    def close(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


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
