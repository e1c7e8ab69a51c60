"""Runs the DOS programs in DOSBox-X with an emulated 8086, 286 and 386 (the
emulators package under node; Debian's DOSBox has no such CPU types). Below
a 386 each program prints one line and ends with status 1; on a 386 it runs
as ever. One emulator session a CPU type runs its programs one after the
other: that core now and then aborts a session, which is then run again
whole, a few times at most. A program's output is read off the console
between two marker lines of its own, not redirected to a file: with its
output redirected, a program's exit made that core abort most sessions (in
DOS_CloseFile, called from DOS_Terminate).

usage: run_cpu_type_checks.py NODE_MODULES VORN.COM FKEYLABL.COM VR.COM KEYSTUFF.COM"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import dosbox  # noqa: E402

RUNNER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dosboxx",
                      "run_session.js")
NEEDS_386 = "This program needs an 80386 or later.\r\n"
ATTEMPTS = 3
SESSION_SECONDS = 90
# run_session.js: 3 the emulator aborted, 4 the batch did not end in time.
ABORTED, TIMED_OUT = 3, 4


def run_session(modules, drive, batch, cputype):
    """Runs the batch in DOSBox-X; answers (finished, problems). A session
    the emulator aborts is tried again."""
    drive.put("RUN.BAT", "\r\n".join(batch) + "\r\n")
    inputs = set(os.listdir(drive.path))
    problems = []
    for attempt in range(1, ATTEMPTS + 1):
        for name in set(os.listdir(drive.path)) - inputs:
            os.remove(os.path.join(drive.path, name))
        try:
            done = subprocess.run(["node", RUNNER, modules, drive.path, cputype,
                                   str(SESSION_SECONDS)],
                                  capture_output=True, text=True,
                                  timeout=SESSION_SECONDS + 60, check=False)
        except FileNotFoundError:
            return False, ["node not found (scripts/install-deps.sh test installs it)"]
        except subprocess.TimeoutExpired:
            return False, problems + ["node did not end within %d s" % (SESSION_SECONDS + 60)]
        message = done.stderr.strip()
        if done.returncode == 0:
            for problem in problems:
                print("note: cputype=%s, %s; run again" % (cputype, problem))
            return True, []
        if done.returncode == ABORTED:
            problems.append("attempt %d: %s" % (attempt, message))
            continue
        if done.returncode == TIMED_OUT:
            return False, problems + [message]
        return False, problems + ["run_session.js failed (status %d): %s"
                                  % (done.returncode, message)]
    return False, problems + ["the emulator aborted all %d sessions" % ATTEMPTS]


def markers(number):
    """The lines around what the console shows of a session's run NUMBER."""
    return "==begin%d==" % number, "==end%d==" % number


def shown(drive, number):
    """What the console showed of run NUMBER, between its marker lines, or
    None."""
    data = drive.read("console.log")
    if data is None:
        return None
    text = data.decode("utf-8", errors="replace")
    begin, end_mark = markers(number)
    start = text.find(begin + "\r\n")
    end = text.find(end_mark, start + 1)
    if start < 0 or end < 0:
        return None
    return text[start + len(begin) + 2:end]


def status_prefix(number):
    """The status files of run NUMBER: a letter, as a digit before ">"
    would be a handle number."""
    return "S" + "ABCDEFGH"[number]


def problems_of(drive, number, case):
    """What run NUMBER of a session did wrong, from its console lines and its
    status."""
    _, _, command, want_output, want_status = case
    problems = []
    output = shown(drive, number)
    status = dosbox.read_status(drive, status_prefix(number))
    if output is None:
        console = (drive.read("console.log") or b"")[-600:]
        problems.append("no run of %s on the console:\n%s"
                        % (command, console.decode("utf-8", errors="replace")))
    elif want_output is not None and output != want_output:
        problems.append("output %r, expected %r" % (output, want_output))
    elif want_output is None and NEEDS_386.strip() in output:
        problems.append("refused the CPU: %r" % output)
    if status != want_status:
        problems.append("status %r, expected %d" % (status, want_status))
    return problems


def check(modules, cputype, cases):
    """Runs the programs of the table one after the other in one session on
    the CPU type; answers (label, problems) for each."""
    drive = dosbox.Drive()
    try:
        batch = ["@ECHO OFF"]
        for number, (files, before, command, _, _) in enumerate(cases):
            for source in files:
                drive.copy(source, os.path.basename(source).upper())
            begin, end = markers(number)
            batch += before + ["ECHO " + begin, command, "ECHO " + end]
            batch += dosbox.status_lines(status_prefix(number))
        finished, problems = run_session(modules, drive, batch, cputype)
        labels = ["%s on cputype=%s" % (case[2], cputype) for case in cases]
        if not finished:
            return [(label, problems) for label in labels]
        return [(label, problems_of(drive, number, case))
                for number, (label, case) in enumerate(zip(labels, cases))]
    finally:
        drive.remove()


def main():
    if len(sys.argv) != 6:
        print(__doc__)
        return 2
    modules, vorn, fkeylabel, vr, keystuff = sys.argv[1:]
    # CPU type: (files, batch lines before, command, output, status). On a
    # 386: VORN finds no resident; FKEYLABL is ended by Ctrl-C at its first
    # prompt (its screens go to video memory, not the console, so output
    # None only asks that the CPU was not refused); VR installs, last.
    sessions = {}
    for cputype in ("8086", "286"):
        sessions[cputype] = [([program], [], os.path.basename(program), NEEDS_386, 1)
                             for program in (vorn, fkeylabel, vr)]
    sessions["386"] = [
        ([vorn], [], "VORN.COM", "\r\nVR.COM has not been installed.\r\n", 0),
        ([fkeylabel, keystuff], ["KEYSTUFF 1C0D 2E03"], "FKEYLABL.COM", None, 1),
        ([vr], [], "VR.COM", "VR.COM installed, table size 4096 bytes.\r\n", 0),
    ]
    results = []
    for cputype, cases in sessions.items():
        results += check(modules, cputype, cases)
    return dosbox.report(results)


if __name__ == "__main__":
    sys.exit(main())
