"""Checks that VR.COM plays the macros inside DOSBox. The keys go in below
VR.COM, into the BIOS keyboard buffer (KEYSTUFF, interrupt 16h function
05h), and come out through the functions a program reads with (KEYREAD:
16h functions 00h, 10h, 01h and 11h, and DOS function 08h); a macro typed
at a COMMAND.COM prompt runs its command.

usage: run_macro_checks.py VR.COM VORN.COM KEYSTUFF.COM KEYREAD.COM"""
import sys

sys.dont_write_bytecode = True
import dosbox  # noqa: E402

# Every kind of text byte: characters, control characters, Tab, Backspace,
# Esc, Return, a line feed, Ctrl-Backspace, a byte from 80h, scan-code pairs
# (F2, itself a trigger, must not be expanded again).
MACROS = (b'<F1>="aZ1 ~<^A><^Z>\\t\\b<esc>\\r<^J><^Backspace>\x82<F2><^@><Home>"\r\n'
          b'<F2>="x"\r\n'
          b'<F3>=""\r\n'
          b'<F4>="echo hello>OUT.TXT\\r"\r\n'
          b'<Up>="u"\r\n')
F1_KEYS = [0x1E61, 0x2C5A, 0x0231, 0x3920, 0x297E, 0x1E01, 0x2C1A, 0x0F09, 0x0E08,
           0x011B, 0x1C0D, 0x1C0A, 0x0E7F, 0x0082, 0x3C00, 0x0300, 0x4700]
F1, F3, F4, GREY_UP, KEY_Y, END = 0x3B00, 0x3D00, 0x3E00, 0x48E0, 0x1579, 0x0423


def keys_text(keys):
    return "".join("%04X\r\n" % k for k in keys).encode()


def dos_bytes(keys):
    """What DOS function 08h gives for the keys: the character, or 00h and
    the scan code for a key without one."""
    out = []
    for k in keys:
        out += [k & 0xFF] if k & 0xFF else [0, k >> 8]
    return "".join("%02X\r\n" % b for b in out).encode()


def stuff(keys):
    return "KEYSTUFF " + " ".join("%04X" % k for k in keys)


# (name of at most 4 characters, as the status files add 4 to it; the
# keys put in first; the command; its expected output; its status)
def reads():
    f1_then_y = [F1, KEY_Y, END]
    return [
        ("R00", stuff(f1_then_y), "KEYREAD 00", keys_text(F1_KEYS + [KEY_Y]), 0),
        ("R10", stuff(f1_then_y), "KEYREAD 10", keys_text(F1_KEYS + [KEY_Y]), 0),
        ("R01", stuff(f1_then_y), "KEYREAD 01", keys_text(F1_KEYS + [KEY_Y]), 0),
        ("R11", stuff(f1_then_y), "KEYREAD 11", keys_text(F1_KEYS + [KEY_Y]), 0),
        ("R08", stuff(f1_then_y), "KEYREAD 08", dos_bytes(F1_KEYS + [KEY_Y]), 0),
        ("EMP", stuff([F3, F3, KEY_Y, END]), "KEYREAD 00", keys_text([KEY_Y]), 0),
        ("EPK", stuff([F3, END]), "KEYREAD 01", b"", 0),
        ("GREY", stuff([GREY_UP, END]), "KEYREAD 10", keys_text([0x1675]), 0),
        ("OFF", None, "VR /OFF", b"VR.COM: macros switched off; trigger keys type themselves.\r\n", 0),
        ("ROFF", stuff([F1, END]), "KEYREAD 00", keys_text([F1]), 0),
        ("ON", None, "VR /on", b"VR.COM: macros switched on.\r\n", 0),
        ("RON", stuff([F1, END]), "KEYREAD 00", keys_text(F1_KEYS), 0),
        ("U", None, "VR /U", b"VR.COM uninstalled.\r\n", 0),
        ("ON2", None, "VR /ON", b"VR.COM is not installed.\r\n", 1),
        ("OFF2", None, "VR /off", b"VR.COM is not installed.\r\n", 1),
        ("BAD", None, "VR /ON /OFF", None, 2),
    ]


def check_reads(drive):
    lines = ["VR /S:4096 > INSTALL.TXT", "VORN MACROS.MAC > LOAD.TXT"]
    plan = reads()
    for name, before, command, _, _ in plan:
        if before:
            lines.append(before)
        lines.append("%s > %s.TXT" % (command, name))
        lines += dosbox.status_lines(name + "E")
    finished = drive.run(lines, timeout=120)
    results = []
    load = drive.read("LOAD.TXT") or b""
    results.append(("VORN loads the macros", [] if b"F1" in load and b"Up" in load
                    else ["VORN said %r" % load]))
    for name, _, command, expected, status in plan:
        problems = []
        out = drive.read(name + ".TXT")
        got = dosbox.read_status(drive, name + "E")
        if out is None or got is None:
            problems.append("did not run" + ("" if finished else " (DOSBox stopped: a read waited)"))
        else:
            if expected is not None and out != expected:
                problems.append("output %r, expected %r" % (out, expected))
            if expected is None and not out.startswith(b"usage: VR"):
                problems.append("no usage text: %r" % out)
            if got != status:
                problems.append("status %d, expected %d" % (got, status))
        results.append(("%s: %s" % (name, command), problems))
    return results


def check_prompt(drive):
    """A macro typed at a COMMAND.COM prompt, started from a batch file: the
    prompt reads through DOS, DOS through interrupt 16h."""
    exit_keys = [0x1265, 0x2D78, 0x1769, 0x1474, 0x1C0D]
    lines = ["VR > INSTALL.TXT", "VORN MACROS.MAC > LOAD.TXT",
             stuff([F4] + exit_keys), "COMMAND", "VR /U > U.TXT"]
    finished = drive.run(lines, timeout=60)
    out = drive.read("OUT.TXT")
    problems = []
    if out != b"hello\r\n":
        problems.append("OUT.TXT holds %r" % out)
    if not finished:
        problems.append("DOSBox did not finish: the prompt waited for keys")
    if drive.read("U.TXT") != b"VR.COM uninstalled.\r\n":
        problems.append("VR.COM /U after the prompt: %r" % drive.read("U.TXT"))
    return [("a macro at the COMMAND.COM prompt creates OUT.TXT", problems)]


def main():
    vr, vorn, keystuff, keyread = sys.argv[1:5]
    results = []
    for check in (check_reads, check_prompt):
        drive = dosbox.Drive()
        try:
            for source, name in ((vr, "VR.COM"), (vorn, "VORN.COM"),
                                 (keystuff, "KEYSTUFF.COM"), (keyread, "KEYREAD.COM")):
                drive.copy(source, name)
            drive.put("MACROS.MAC", MACROS)
            results += check(drive)
        finally:
            drive.remove()
    return dosbox.report(results)


if __name__ == "__main__":
    sys.exit(main())
