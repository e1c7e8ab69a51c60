"""Checks that a macro's keys reach a program through every way it may
read the keyboard, inside DOSBox: interrupt 16h 00h, 01h, 10h and 11h, DOS
functions 01h, 06h, 07h, 08h, 0Ah, 0Bh (with 08h) and 0Ch, and the BIOS
buffer read directly. KEYTEST reads; its timer hook puts the keys into the
BIOS buffer below VR.COM, as the keyboard interrupt stores typed keys.
ZFTSR, below VR.COM throughout, answers 00h and 10h with ZF set, later
clear. Also: keys typed while a macro plays come after it; a peek from the
timer changes nothing (compared with a run without VR.COM); the codes
00h and 10h give for keys only 10h knows (compared likewise); keypad "/"
and Enter fire their triggers; table changes while a macro plays; a macro
that runs VORN on the table at the COMMAND.COM prompt types the rest of
its line. Afterwards the guard below VR.COM's stack must be untouched
(interrupts come in on that stack while the player walks the table).

usage: run_key_paths.py VR.COM vr.elf VORN.COM KEYTEST.COM ZFTSR.COM KEYSTUFF.COM
                        VRCHECK.COM"""
import sys

sys.dont_write_bytecode = True
import dosbox  # noqa: E402

HELLO = "hello\r"
LONG = "abcdefghij" * 9 + "abcdefghi\r"
ALPHABET = "abcdefghijklmnopqrstuvwxyz0123"
F1, F2, F3, F4 = "3B00", "3C00", "3D00", "3E00"
END = "0423"
KEY_X = 0x2D78
MACROS = ('<F1>="hello\\r"\r\n'
          '<F2>="%s\\r"\r\n'
          '<F3>="%s"\r\n'
          '<F4>="VORN SHRINK.MAC /M\\recho rest>REST.TXT\\rexit\\r"\r\n'
          % (LONG[:-1], ALPHABET)).encode()
SHRINK = b'<F1>=""\r\n'
# The US-layout scan codes of the characters the macros type.
SCANS = dict(zip("abcdefghijklmnopqrstuvwxyz", [
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C]))
SCANS.update({str(d): 0x02 + (d - 1) % 10 for d in range(10)})
SCANS["\r"] = 0x1C

WORD_MODES = ("00", "01", "10", "11", "RAW")
BYTE_MODES = ("D01", "D06", "D07", "D08", "D0B")
LINE_MODES = ("D0A", "D0C")


def keys(text):
    return [SCANS[c] << 8 | ord(c) for c in text]


def lines_for(mode, text):
    """What KEYTEST writes for the keys of `text` in `mode`."""
    if mode in LINE_MODES:
        text = text.rstrip("\r")
    if mode in WORD_MODES:
        return ["%04X" % k for k in keys(text)]
    return ["%02X" % ord(c) for c in text]


def parse(out):
    """KEYTEST's lines as (code, tick or None)."""
    result = []
    for line in out.decode().splitlines():
        code, _, tick = line.partition(" @")
        result.append((code, int(tick) if tick else None))
    return result


def check_lines(out, expected, same_tick=False):
    if out is None:
        return ["did not run"]
    got = parse(out)
    codes = [code for code, _ in got]
    problems = []
    if codes != expected:
        problems.append("read %s\nexpected %s" % (" ".join(codes), " ".join(expected)))
    ticks = [tick for _, tick in got if tick is not None]
    if same_tick and ticks and max(ticks) - min(ticks) > 1:
        problems.append("a pause: the keys came on ticks %s" % ticks)
    return problems


def check_like(out, baseline):
    """The same lines as a run without VR.COM, each tick give or take one."""
    if out is None or baseline is None:
        return ["did not run"]
    got, want = parse(out), parse(baseline)
    if [c for c, _ in got] != [c for c, _ in want]:
        return ["read %r\nwithout VR.COM %r" % (out, baseline)]
    late = [(c, t, u) for (c, t), (_, u) in zip(got, want)
            if t is not None and u is not None and abs(t - u) > 1]
    return ["ticks differ: %s" % late] if late else []


def plan():
    """(file, KEYTEST arguments after the file, check(output, every output)
    -> problems)."""
    steps = []
    hello_words = ["%04X" % k for k in keys(HELLO)]
    # Without VR.COM: a peek from the timer while the program reads, and
    # keys only function 10h knows, with a grey key and "x".
    steps.append(("NB00", "00 /P /T @10 %s %s" % (" ".join(hello_words), END), None))
    steps.append(("NB08", "D08 /P /T @10 %s %s" % (" ".join(hello_words), END), None))
    only_10h = "8500 8600 8D00 4800 2D78"
    steps.append(("GB00", "00 @2 %s %s" % (only_10h, END), None))
    steps.append(("GB10", "10 @2 %s %s" % (only_10h, END), None))
    steps.append(("VR",))
    for mode in WORD_MODES + BYTE_MODES + LINE_MODES:
        end = "" if mode in LINE_MODES else " " + END
        steps.append(("H" + mode[-3:], "%s /T @2 %s%s" % (mode, F1, end),
                      lambda o, b, m=mode: check_lines(o, lines_for(m, HELLO), same_tick=True)))
        steps.append(("L" + mode[-3:], "%s @2 %s%s" % (mode, F2, end),
                      lambda o, b, m=mode: check_lines(o, lines_for(m, LONG))))
    # Keys typed while a macro plays (the reader takes one key a tick, or
    # the buffer directly, 13 keys a tick).
    after = ["%04X" % KEY_X]
    steps.append(("W00", "00 /S @2 %s @5 %04X %s" % (F3, KEY_X, END),
                  lambda o, b: check_lines(o, lines_for("00", ALPHABET) + after)))
    steps.append(("WD08", "D08 /S @2 %s @5 %04X %s" % (F3, KEY_X, END),
                  lambda o, b: check_lines(o, lines_for("D08", ALPHABET) + ["78"])))
    steps.append(("WRAW", "RAW @2 %s @4 %04X %s" % (F2, KEY_X, END),
                  lambda o, b: check_lines(o, lines_for("RAW", LONG) + after)))
    # A peek from the timer while the program waits in a read.
    steps.append(("NV00", "00 /P /T @10 %s %s" % (F1, END), lambda o, b: check_like(o, b["NB00"])))
    steps.append(("NV08", "D08 /P /T @10 %s %s" % (F1, END), lambda o, b: check_like(o, b["NB08"])))
    # F5: F11, F12, Ctrl-Up, Up and "x" out of a macro.
    define_f5 = "/C:0:83:3F00:FF85FF86FF8DFF4878"
    steps.append(("GV00", "00 %s @2 3F00 %s" % (define_f5, END), lambda o, b: check_like(o, b["GB00"])))
    steps.append(("GV10", "10 @2 3F00 %s" % END, lambda o, b: check_like(o, b["GB10"])))
    # Keypad "/" and Enter on the triggers of "/" and Return.
    keypad = "/C:0:83:352F:73 /C:0:83:1C0D:72 @2 E02F E00D %s" % END
    steps.append(("KP00", "00 " + keypad, lambda o, b: check_lines(o, ["1F73", "1372"])))
    steps.append(("KP10", "10 /C:2:84:352F /C:2:84:1C0D @2 E02F E00D %s" % END,
                  lambda o, b: check_lines(o, ["1F73", "1372"])))
    # Table changes after 3 of F3's keys: an earlier record grows, goes;
    # the playing trigger is redefined; the table is emptied (during F2).
    alphabet = lines_for("00", ALPHABET)
    steps.append(("T83", "00 /C:3:83:3B00:6162636465666768696A6B6C6D6E6F7071727374 @2 %s %s"
                  % (F3, END), lambda o, b: check_lines(o, alphabet)))
    steps.append(("T84", "00 /C:3:84:3B00 @2 %s %s" % (F3, END), lambda o, b: check_lines(o, alphabet)))
    steps.append(("T83P", "00 /C:3:83:3D00:7A @2 %s %s" % (F3, END),
                  lambda o, b: check_lines(o, alphabet[:3])))
    steps.append(("T80", "00 /C:3:80:0000 @2 %s %s" % (F2, END),
                  lambda o, b: check_lines(o, lines_for("00", LONG)[:3])))
    # ZFTSR's ZF clear from here on.
    steps.append(("ZC00", "00 /C:0:F0:0000 /C:0:83:3B00:68656C6C6F0D @2 %s %s" % (F1, END),
                  lambda o, b: check_lines(o, lines_for("00", HELLO))))
    steps.append(("ZC10", "10 @2 %s %s" % (F1, END), lambda o, b: check_lines(o, lines_for("10", HELLO))))
    return steps


def main():
    vr, elf, vorn, keytest, zftsr, keystuff, vrcheck = sys.argv[1:8]
    guard_at = dosbox.symbol(elf, "vr_guard")
    stack_size = dosbox.symbol(elf, "vr_stack_size")
    guard_and_stack = dosbox.symbol(elf, "vr_guard_size") + stack_size
    drive = dosbox.Drive()
    try:
        for source, name in ((vr, "VR.COM"), (vorn, "VORN.COM"), (keytest, "KEYTEST.COM"),
                             (zftsr, "ZFTSR.COM"), (keystuff, "KEYSTUFF.COM"),
                             (vrcheck, "VRCHECK.COM")):
            drive.copy(source, name)
        drive.put("MACROS.MAC", MACROS)
        drive.put("SHRINK.MAC", SHRINK)
        steps = plan()
        batch = ["ZFTSR > ZFTSR.TXT"]
        for step in steps:
            if step[0] == "VR":
                batch += ["VR > VR.TXT", "VORN MACROS.MAC > LOAD.TXT"]
                continue
            name, arguments, _ = step
            batch.append("KEYTEST %s.TXT %s > ECHO.TXT" % (name, arguments))
        # The COMMAND.COM prompt runs what F4 types: VORN, which makes F1
        # shorter and so moves F4's text, and the rest of F4's line.
        batch += ["VORN MACROS.MAC > RELOAD.TXT", "KEYSTUFF %s" % F4, "COMMAND",
                  "VRCHECK STACK %d %d > STACK.TXT" % (guard_at, guard_and_stack),
                  "VR /U > U.TXT"]
        finished = drive.run(batch, timeout=240)
        outputs = {step[0]: drive.read(step[0] + ".TXT") for step in steps}
        results = [("ZFTSR and VR.COM install, VORN loads",
                    [] if b"F4" in (drive.read("LOAD.TXT") or b"") and
                    drive.read("ZFTSR.TXT") == b"ZFTSR installed.\r\n" else
                    ["ZFTSR %r, VORN %r" % (drive.read("ZFTSR.TXT"), drive.read("LOAD.TXT"))])]
        for step in steps:
            if step[0] == "VR" or step[2] is None:
                continue
            name, arguments, check = step
            out = outputs[name]
            problems = check(out, outputs)
            results.append(("%s: KEYTEST %s" % (name, arguments), problems))
        prompt = []
        if drive.read("REST.TXT") != b"rest\r\n":
            prompt.append("REST.TXT holds %r" % drive.read("REST.TXT"))
        if drive.read("U.TXT") != b"VR.COM uninstalled.\r\n":
            prompt.append("VR /U after the prompt: %r" % drive.read("U.TXT"))
        if not finished:
            prompt.append("DOSBox did not finish: a read waited for keys")
        results.append(("a macro running VORN /M at the prompt types the rest of its line", prompt))
        stack = drive.read("STACK.TXT") or b""
        used = int(stack.split()[1]) if stack.startswith(b"stack ") else None
        print("the resident stack: %s of %d bytes used" % (used, stack_size))
        results.append(("the resident stack's guard is untouched",
                        [] if used is not None and 0 < used <= stack_size else
                        ["VRCHECK said %r" % stack]))
        return dosbox.report(results)
    finally:
        drive.remove()


if __name__ == "__main__":
    sys.exit(main())
