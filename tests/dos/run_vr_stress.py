"""Checks VR.COM among other residents and under a user's keys, inside
DOSBox; the keys go in below VR.COM (the BIOS buffer). One session each:

stack    STACKHOG, loaded after VR.COM, takes 256 bytes of stack on every
         tick of a 2 kHz timer while keys are typed and VR.COM walks a table
         of 5,000 records and defines records: the keys read, VR.COM's
         answers, its PSP and its listing are those of the same run without
         the timer handler, and the guard below its stack is untouched.
keys     KEYTEST reads while its timer hook types keys below VR.COM, and
         ZFTSR, below VR.COM, counts the Ctrl-Breaks that reach it: keys
         stuffed with 05h during a macro (AL = 0 exactly for the keys that
         arrive), 16 keys typed during a macro (15 follow it, the 16th
         beeps), buffer bounds that are not sane (the trigger arrives as
         its key, nothing hangs, and macros play once they are sane again),
         extended buffers of 64 and 256 bytes in segment 40h, Ctrl-Break
         during a macro (it stops, its keys are gone, interrupt 1Bh is
         reached, keys typed after it arrive).
record   TYPER, resident, types from the timer: at a COMMAND.COM prompt
         Alt-= and F6 record "echo rec>>REC.TXT" and Return (the command
         runs meanwhile), F6 runs it again, Esc and the record key cancel,
         Home and End are recorded as their references, Alt-= is no
         trigger while it is the record key; into KEYREAD a macro's own
         Alt-= starts no recording, a trigger typed during a recording is
         recorded and reaches the program as itself, and a recording stops
         at 255 bytes;
         the listing saved loads back; VR /R:F10 records with F10, and
         Alt-= is a trigger again.

usage: run_vr_stress.py stack VR.COM vr.elf VORN.COM VRCHECK.COM STACKHOG.COM
       run_vr_stress.py keys VR.COM VORN.COM KEYTEST.COM ZFTSR.COM
       run_vr_stress.py record VR.COM vr.elf VORN.COM TYPER.COM KEYREAD.COM VRCHECK.COM"""
import sys

sys.dont_write_bytecode = True
import dosbox  # noqa: E402

F1_MACRO = "abcdefghijklmnopqrs\r"
SCANS = dict(zip("abcdefghijklmnopqrstuvwxyz", [
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C]))
SCANS.update({str(d): 0x02 + (d - 1) % 10 for d in range(10)})
SCANS["\r"] = 0x1C
END = "0423"
F1, F2, F3, F4 = "3B00", "3C00", "3D00", "3E00"
HELLO = "hello\r"
ALPHABET = "abcdefghijklmnopqrstuvwxyz0123"
LONG = "abcdefghij" * 9 + "abcdefghi\r"
LONGER = "abcdefghij" * 19 + "abcdefghi\r"
LONGEST = "abcdefghij" * 21 + "abcdefghi\r"
KEYS_MACROS = "".join('<%s>="%s\\r"\r\n' % (k, t[:-1]) for k, t in
                      (("F1", HELLO), ("F2", LONG), ("F3", LONGER), ("F4", LONGEST)))
KEYS_MACROS += '<F5>="%s"\r\n' % ALPHABET
F5 = "3F00"
# Keys typed or stuffed during a macro: capitals, and Ctrl-C, which is a
# key like any other in the queue.
TYPED = ["%04X" % (SCANS[c] << 8 | ord(c.upper())) for c in "abcdefghijklmnopq"]
TYPED[3] = "2E03"


def key_lines(text):
    return ["%04X" % (SCANS[c] << 8 | ord(c)) for c in text]


def stack_session(programs):
    vr, elf, vorn, vrcheck, stackhog = programs
    guard_at = dosbox.symbol(elf, "vr_guard")
    stack_size = dosbox.symbol(elf, "vr_stack_size")
    guard_and_stack = dosbox.symbol(elf, "vr_guard_size") + stack_size
    stack = "VRCHECK STACK %d %d" % (guard_at, guard_and_stack)
    drive = dosbox.Drive()
    try:
        for source, name in ((vr, "VR.COM"), (vorn, "VORN.COM"), (vrcheck, "VRCHECK.COM"),
                             (stackhog, "STACKHOG.COM")):
            drive.copy(source, name)
        finished = drive.run(["VR /S:32000 > I.TXT", "STACKHOG DEF > DEF.TXT",
                              "VORN > L1.TXT", "STACKHOG R1.TXT > T1.TXT", stack + " > S1.TXT",
                              "STACKHOG R2.TXT /H > T2.TXT", "VORN > L2.TXT",
                              stack + " > S2.TXT", "VR /U > U.TXT"], timeout=60)
        read = {name: drive.read(name + ".TXT") or b"" for name in
                ("I", "DEF", "L1", "L2", "R1", "R2", "T1", "T2", "S1", "S2", "U")}
    finally:
        drive.remove()
    results = []
    problems = [] if finished else ["DOSBox did not finish"]
    if read["I"] != b"VR.COM installed, table size 32000 bytes.\r\n" or read["DEF"]:
        problems.append("VR said %r, STACKHOG DEF %r" % (read["I"], read["DEF"]))
    results.append(("VR.COM /S:32000 takes 5,001 records", problems))

    rounds = [key_lines(F1_MACRO) + ["2C7A"] for _ in range(100)]
    expected = []
    for n, keys in enumerate(rounds):
        expected += keys + (["0000"] if n >= 80 else [])
    expected += ["7D00", "5652", "psp unchanged"]
    got = read["R1"].decode(errors="replace").split()
    got = [" ".join(got[i:i + 2]) if got[i] == "psp" else got[i] for i in range(len(got))
           if i == 0 or got[i - 1] != "psp"]
    results.append(("without the timer handler: the keys and the answers",
                    [] if got == expected else ["read %r" % read["R1"][:400]]))
    words = read["T2"].split()
    ticks, wrong = (int(words[1]), int(words[5])) if len(words) == 6 else (0, None)
    problems = []
    if ticks < 4000 or wrong != 0:
        problems.append("STACKHOG said %r" % read["T2"])
    if read["R2"] != read["R1"]:
        problems.append("keys, answers or PSP differ: %r" % read["R2"][-200:])
    results.append(("under the timer handler (%d ticks): keys, answers, PSP as without" % ticks,
                    problems))
    listed = read["L1"].count(b"\r\n")
    results.append(("the listing (%d lines) is unchanged" % listed,
                     [] if read["L1"] and read["L2"] == read["L1"] and listed > 5000 else
                     ["before %r after %r" % (read["L1"][-100:], read["L2"][-100:])]))
    used = [int(read[s].split()[1]) if read[s].startswith(b"stack ") else None
            for s in ("S1", "S2")]
    print("the resident stack: %s bytes used without the timer handler, %s with it, "
          "of %d" % (used[0], used[1], stack_size))
    results.append(("the guard below the resident stack is untouched",
                    [] if None not in used and 256 < used[1] <= stack_size else ["VRCHECK said %r, %r" % (read["S1"], read["S2"])]))
    results.append(("VR /U", [] if read["U"] == b"VR.COM uninstalled.\r\n" else [repr(read["U"])]))
    return results


def lines_for(mode, text):
    """What KEYTEST writes for the keys of `text` in `mode`."""
    if mode == "D0A":
        return ["%02X" % ord(c) for c in text.rstrip("\r")]
    if mode == "D08":
        return ["%02X" % ord(c) for c in text]
    return key_lines(text)


def check_lines(out, expected):
    if out is None:
        return ["did not run"]
    got = out.decode(errors="replace").split("\r\n")[:-1]
    return [] if got == expected else ["read %s\nexpected %s" % (" ".join(got), " ".join(expected))]


def check_stuffed(out):
    """18 keys stuffed with 05h after 3 keys of F4's: AL = 0 for exactly
    the keys that arrive after the macro, in order."""
    if out is None:
        return ["did not run"]
    got = out.decode(errors="replace").split("\r\n")[:-1]
    answers = [line for line in got if line.startswith("=")]
    keys = [line for line in got if not line.startswith("=")]
    stuffed = ["%04X" % (0x1E41 + i) for i in range(18)]
    kept = [key for key, answer in zip(stuffed, answers) if answer.endswith("00")]
    problems = []
    if len(answers) != 18 or any(not a.endswith(("00", "01")) for a in answers):
        problems.append("answers %s" % answers)
    if keys != lines_for("00", LONGEST) + kept:
        problems.append("read %s\nkept %s" % (" ".join(keys), " ".join(kept)))
    if len(kept) != 15:
        problems.append("%d keys kept, not the 15 the BIOS buffer holds" % len(kept))
    return problems


def check_break(mode, out):
    """F3's first keys (at least one), then the break's key, then "x"."""
    if out is None:
        return ["did not run"]
    got = out.decode(errors="replace").split("\r\n")[:-1]
    macro = lines_for(mode, LONGER)
    # DOS hands the break's key on as 00h, and DOSBox's without a second
    # byte for its scan code 00h.
    for after in ([["00", "78"], ["00", "00", "78"]] if mode == "D08" else [["0000", "2D78"]]):
        cut = len(got) - len(after)
        if 1 <= cut < len(macro) and got[:cut] == macro[:cut] and got[cut:] == after:
            return []
    return ["read %s" % " ".join(got)]


def keys_plan():
    """(file, KEYTEST arguments, check(output) -> problems)."""
    steps = []
    steps.append(("S05", "00 /A /V:3:1E41:18 @2 %s @10 %s" % (F4, END), check_stuffed))
    steps.append(("HOLD", "00 /S /B @2 %s @3 %s @60 %s" % (F5, " ".join(TYPED[:16]), END),
                  lambda o: check_lines(o, lines_for("00", ALPHABET) + TYPED[:15] + ["beeps 1"])))
    for name, bad in (("BAE", "003E:001E:001E"), ("BEQ", "001E:001E:0020"),
                      ("BONE", "001E:0020:0022")):
        steps.append((name, "01 /Q:0:%s /Q:1:001E:003E:001E @2 %s @5 %s %s" % (bad, F1, F1, END),
                      lambda o: check_lines(o, [F1] + lines_for("00", HELLO))))
    for size in (64, 256):
        for mode in ("00", "D0A", "RAW"):
            end = "" if mode == "D0A" else " " + END
            steps.append(("X%s%d" % (mode[-1], size), "%s /X:%d @2 %s%s" % (mode, size, F2, end),
                          lambda o, m=mode: check_lines(o, lines_for(m, LONG))))
    for mode in ("00", "D08", "RAW"):
        steps.append(("BR%s" % mode[-1], "%s /S @2 %s @8 BRK @12 2D78 %s" % (mode, F3, END),
                      lambda o, m=mode: check_break(m, o)))
    steps.append(("BRKS", "00 /A /C:0:F1:0000 @2 %s" % END,
                  lambda o: check_lines(o, ["=0003"])))
    return steps


def keys_session(programs):
    vr, vorn, keytest, zftsr = programs
    drive = dosbox.Drive()
    try:
        for source, name in ((vr, "VR.COM"), (vorn, "VORN.COM"), (keytest, "KEYTEST.COM"),
                             (zftsr, "ZFTSR.COM")):
            drive.copy(source, name)
        drive.put("MACROS.MAC", KEYS_MACROS.encode())
        plan = keys_plan()
        batch = ["ZFTSR > ZFTSR.TXT", "VR > VR.TXT", "VORN MACROS.MAC > LOAD.TXT"]
        batch += ["KEYTEST %s.TXT %s > ECHO.TXT" % (name, arguments) for name, arguments, _ in plan]
        batch.append("VR /U > U.TXT")
        finished = drive.run(batch, timeout=60)
        outputs = {name: drive.read(name + ".TXT") for name, _, _ in plan}
        load = drive.read("LOAD.TXT") or b""
        uninstalled = drive.read("U.TXT")
    finally:
        drive.remove()
    results = [("VORN loads the macros", [] if b"F5" in load else ["VORN said %r" % load])]
    for name, arguments, check in plan:
        problems = check(outputs[name])
        if not finished and outputs[name] is None:
            problems.append("DOSBox did not finish: it hung")
        results.append(("%s: KEYTEST %s" % (name, arguments), problems))
    results.append(("VR /U", [] if uninstalled == b"VR.COM uninstalled.\r\n" else [repr(uninstalled)]))
    return results


SHIFTED = {">": 0x343E, ".": 0x342E, " ": 0x3920}


def typed(text):
    """The key codes that type `text` on the US layout."""
    codes = []
    for c in text:
        if c in SHIFTED:
            codes.append(SHIFTED[c])
        elif c.isupper():
            codes.append(SCANS[c.lower()] << 8 | ord(c))
        else:
            codes.append(SCANS[c] << 8 | ord(c))
    return ["%04X" % k for k in codes]


ALT_EQUALS, F6, F7, F8, F9, F10 = "8300", "4000", "4100", "4200", "4300", "4400"
HOME, END_KEY, ESC = "4700", "4F00", "011B"


def record_session(programs):
    vr, elf, vorn, typer, keyread, vrcheck = programs
    stack_size = dosbox.symbol(elf, "vr_stack_size")
    stack = "VRCHECK STACK %d %d > STACK.TXT" % (dosbox.symbol(elf, "vr_guard"),
                                                 dosbox.symbol(elf, "vr_guard_size") + stack_size)
    a_keys = ([ALT_EQUALS, F6] + typed("echo rec>>REC.TXT\r") + [ALT_EQUALS, F6] +
              [ALT_EQUALS, ESC] + typed("echo esc>>REC.TXT\r") +
              [ALT_EQUALS, ALT_EQUALS, ALT_EQUALS, F8, HOME, END_KEY, ALT_EQUALS] +
              typed("exit\r"))
    b_keys = [F9, ALT_EQUALS, F7, F9] + typed("a") * 260 + [END]
    c_keys = [F10, F9] + typed("z") + [F10, ALT_EQUALS, END]
    drive = dosbox.Drive()
    try:
        for source, name in ((vr, "VR.COM"), (vorn, "VORN.COM"), (typer, "TYPER.COM"),
                             (keyread, "KEYREAD.COM"), (vrcheck, "VRCHECK.COM")):
            drive.copy(source, name)
        drive.put("A.MAC", b'<Alt =>="echo boom>>REC.TXT\r"\r\n<F9>="<Alt =>"\r\n')
        drive.put("C.MAC", b'<Alt =>="boom"\r\n')
        for name, keys in (("A", a_keys), ("B", b_keys), ("C", c_keys)):
            drive.put(name + ".KEY", " ".join(keys) + "\r\n")
        batch = ["VR > I1.TXT", "VORN A.MAC > LOAD.TXT", "TYPER A.KEY", "COMMAND",
                 "VORN > LA.TXT", "TYPER B.KEY 8", "KEYREAD 00 > RB.TXT", "VORN > LB.TXT",
                 "VORN > SAVED.MAC", "VORN SAVED.MAC > RELOAD.TXT", stack, "VR /U > U1.TXT", "VR /R:F10 > I2.TXT", "VORN C.MAC > LOADC.TXT",
                 "TYPER C.KEY", "KEYREAD 00 > RC.TXT", "VORN > LC.TXT", "VR /U > U2.TXT",
                 "VR /R:F99 > BAD.TXT"] + dosbox.status_lines("BADE")
        finished = drive.run(batch, timeout=60)
        read = {name: drive.read(name + ".TXT") or b"" for name in
                ("I1", "LOAD", "LA", "RB", "LB", "U1", "I2", "RC", "LC", "U2", "BAD", "REC",
                 "STACK", "RELOAD")}
        bad_status = dosbox.read_status(drive, "BADE")
    finally:
        drive.remove()
    results = []
    problems = [] if finished else ["DOSBox did not finish: a reader waited for keys"]
    if read["REC"] != b"rec\r\nrec\r\nesc\r\n":
        problems.append("REC.TXT holds %r" % read["REC"])
    results.append(("at the prompt: F6 recorded, run while recorded and again; Esc and the "
                    "record key cancel; Alt-= records, not expands", problems))
    problems = []
    for line in (b'<F6> = "echo rec>>REC.TXT\\r"', b'<F8> = "<Home><End>"'):
        if line not in read["LA"]:
            problems.append("no %r in the listing %r" % (line, read["LA"]))
    results.append(("VORN lists the recorded F6 and F8", problems))
    want_b = ["8300", F9] + typed("a") * 260
    got_b = read["RB"].decode(errors="replace").split()
    results.append(("a macro's Alt-= starts nothing; every key of a recording reaches the program",
                    [] if got_b == want_b else ["KEYREAD read %s" % " ".join(got_b)]))
    results.append(("F9 during a recording is recorded, not expanded; it ends at 255 bytes",
                    [] if (b'<F7> = "<F9>%s"' % (b"a" * 253)) in read["LB"].replace(b"\r\n", b"")
                    else ["listing %r" % read["LB"]]))
    results.append(("VORN > SAVED.MAC keeps the recorded macros: VORN SAVED.MAC loads them back",
                    [] if read["LB"] and read["RELOAD"] == read["LB"] else
                    ["listed %r, reloaded %r" % (read["LB"][-120:], read["RELOAD"][-120:])]))
    want_c = typed("z") + typed("boom")
    got_c = read["RC"].decode(errors="replace").split()
    problems = [] if got_c == want_c else ["KEYREAD read %s" % " ".join(got_c)]
    if b'<F9> = "z"' not in read["LC"]:
        problems.append("listing %r" % read["LC"])
    if read["I2"] != b"VR.COM installed, table size 4096 bytes.\r\n":
        problems.append("VR /R:F10 said %r" % read["I2"])
    results.append(("VR /R:F10 records with F10; Alt-= is a trigger again", problems))
    used = int(read["STACK"].split()[1]) if read["STACK"].startswith(b"stack ") else None
    print("the resident stack: %s of %d bytes used while recording" % (used, stack_size))
    results.append(("the guard below the resident stack is untouched",
                    [] if used is not None and 0 < used <= stack_size else [repr(read["STACK"])]))
    results.append(("VR /R:F99 is refused with the usage",
                    [] if read["BAD"].startswith(b"usage: VR") and bad_status == 2 else
                    ["status %s, %r" % (bad_status, read["BAD"][:80])]))
    return results


SESSIONS = {"stack": stack_session, "keys": keys_session, "record": record_session}


def main():
    return dosbox.report(SESSIONS[sys.argv[1]](sys.argv[2:]))


if __name__ == "__main__":
    sys.exit(main())
