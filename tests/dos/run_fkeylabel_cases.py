"""Runs every fkeylabel case of tests/cases/fkeylabel inside DOSBox:
FKEYLABL.COM under KEYFEED, which types the script's keys through
interrupt 16h, saves the text screen at the program's key waits and takes
the printer's bytes through interrupt 17h. The screens, the printed bytes
and the exit status are compared with the case's expectations. A case whose
`columns` file says 40 runs in the 40-column colour text mode (mode 1).

usage: run_fkeylabel_cases.py FKEYLABL.COM KEYFEED.COM CASES_DIR"""
import os
import struct
import sys

sys.dont_write_bytecode = True
import dosbox  # noqa: E402

SCREEN_BYTES = 80 * 25

# Video mode programs run before and after a 40-column case:
# mov ax, mode; int 10h; ret.
MODE_40 = bytes([0xB8, 0x01, 0x00, 0xCD, 0x10, 0xC3])
MODE_80 = bytes([0xB8, 0x03, 0x00, 0xCD, 0x10, 0xC3])

KEYS = {
    "Enter": 0x1C0D, "Esc": 0x011B, "Tab": 0x0F09, "BSpace": 0x0E08,
    "Del": 0x5300, "Ins": 0x5200, "Home": 0x4700, "End": 0x4F00,
    "C-End": 0x7500, "Left": 0x4B00, "Right": 0x4D00, "Up": 0x4800,
    "Down": 0x5000, "C-c": 0x2E03, "C-Break": 0x0000, "M-x": 0x2D00, "M-1": 0x7800,
    "C-l": 0x260C, "C-n": 0x310E, "C-o": 0x180F, "C-r": 0x1312,
}
KEYS.update({"F%d" % n: (0x3A + n) << 8 for n in range(1, 11)})

PRINTER_MODES = {None: 0, "none": 1, "paper": 2, "fault": 3, "timeout": 4}

# US keyboard scan codes of the characters a `type` step may hold; the
# label maker looks at the character code, the scan code is for realism.
_ROWS = [
    (0x02, "1234567890-=", "!@#$%^&*()_+"),
    (0x10, "qwertyuiop[]", "QWERTYUIOP{}"),
    (0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"),
    (0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"),
]
SCANS = {" ": 0x39}
for first, plain, shifted in _ROWS:
    for i, (a, b) in enumerate(zip(plain, shifted)):
        SCANS[a] = SCANS[b] = first + i

# Code page 437 as the screen shows it: the control codes are glyphs too.
_LOW = ("\u0020☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼")


def cp437_char(byte):
    if byte < 0x20:
        return _LOW[byte]
    if byte == 0x7F:
        return "⌂"
    return bytes([byte]).decode("cp437")


def char_key(ch):
    code = ch.encode("cp437")[0]
    return (SCANS.get(ch, 0) << 8) | code


def parse_script(path):
    """The script as steps: ("key", code), ("break",), ("screen", file),
    ("exit", status)."""
    steps = []
    with open(path, encoding="utf-8") as f:
        for raw in f.read().split("\n"):
            line = raw.rstrip("\r")
            if not line.strip():
                continue
            word, _, rest = line.partition(" ")
            if word == "type":
                steps += [("key", char_key(ch)) for ch in rest]
            elif word == "key":
                if rest not in KEYS:
                    raise ValueError("unknown key name: " + rest)
                steps.append(("break",) if rest == "C-Break" else ("key", KEYS[rest]))
            elif word == "screen":
                steps.append(("screen", rest.strip()))
            elif word == "exit":
                steps.append(("exit", int(rest)))
            else:
                raise ValueError("unknown script step: " + line)
    return steps


def feed_for(steps, printer):
    data = bytearray([PRINTER_MODES[printer]])
    for step in steps:
        if step[0] == "key":
            data += b"K" + struct.pack("<H", step[1])
        elif step[0] == "break":
            data += b"B\0\0"
        elif step[0] == "screen":
            data += b"S\0\0"
    return bytes(data)


def screen_lines(raw, columns):
    """KEYFEED saves 80x25 characters of video memory; a 40-column screen
    is the first 40x25 of them."""
    text = "".join(cp437_char(b) for b in raw)
    return [text[r * columns:(r + 1) * columns].rstrip(" ") for r in range(25)]


def expected_lines(path):
    with open(path, encoding="utf-8") as f:
        lines = [l.rstrip(" ") for l in f.read().split("\n")]
    if lines and lines[-1] == "" and len(lines) > 25:
        lines.pop()
    return lines + [""] * (25 - len(lines))


def compare_screen(name, actual, expected):
    problems = []
    for row, (a, e) in enumerate(zip(actual, expected)):
        if a != e:
            problems.append("screen %s row %d:\n  expected %r\n  shown    %r"
                            % (name, row + 1, e, a))
    return problems


def read_result(drive, folder):
    data = drive.read(folder + "/RESULT.TXT")
    if data is None:
        return None
    result = {}
    for line in data.decode("ascii").splitlines():
        key, _, value = line.partition(" ")
        result[key] = int(value)
    return result


def check(case, drive, folder):
    result = read_result(drive, folder)
    if result is None:
        return ["KEYFEED did not run"]
    if not result["started"]:
        return ["FKEYLABL.COM did not start"]
    problems = []
    steps = case["steps"]
    exit_steps = [s for s in steps if s[0] == "exit"]
    if result["ran_out"]:
        if exit_steps:
            problems.append("the program asked for a key after the last step of the script")
    else:
        if not exit_steps:
            problems.append("the program ended (status %d) before the script did" % result["status"])
        elif result["status"] != exit_steps[0][1] or result["how"] != 0:
            problems.append("exit status %d (end type %d), expected %d"
                            % (result["status"], result["how"], exit_steps[0][1]))
        if result["steps_left"]:
            problems.append("%d script steps left unused" % result["steps_left"])
        if not (result["vector_1b_restored"] and result["vector_23_restored"]):
            problems.append("interrupt 1Bh or 23h not restored at the end")
        if not result["break_hooks_in_safe_order"]:
            problems.append("interrupt 1Bh hooked before 23h, or given back after it")
    for port in (1, 2, 3):
        listed = result["lpt%d_listed" % port]
        if result["initialised_lpt%d" % port] != listed:
            problems.append("LPT%d initialised %d times (listed: %d)"
                            % (port, result["initialised_lpt%d" % port], listed))
    if result["other_port_bytes"]:
        problems.append("%d bytes sent to a port other than LPT1" % result["other_port_bytes"])
    if result["screens_overflowed"] or result["printed_overflowed"]:
        problems.append("KEYFEED ran out of room for the screens or the printed bytes")

    wanted = [s[1] for s in steps if s[0] == "screen"]
    raw = drive.read(folder + "/SCREENS.BIN") or b""
    shown = [raw[i:i + SCREEN_BYTES] for i in range(0, len(raw), SCREEN_BYTES)]
    if len(shown) != len(wanted):
        problems.append("%d screens saved, the script has %d" % (len(shown), len(wanted)))
    for name, screen in zip(wanted, shown):
        problems += compare_screen(name, screen_lines(screen, case["columns"]),
                                   expected_lines(os.path.join(case["folder"], name)))

    prn = os.path.join(case["folder"], "expected.prn")
    if os.path.exists(prn):
        with open(prn, "rb") as f:
            expected = f.read()
        printed = drive.read(folder + "/PRINTED.BIN") or b""
        if printed != expected:
            at = next((i for i, (a, b) in enumerate(zip(printed, expected)) if a != b),
                      min(len(printed), len(expected)))
            problems.append("printed %d bytes, expected %d; first difference at byte %d: %r / %r"
                            % (len(printed), len(expected), at, printed[at:at + 20],
                               expected[at:at + 20]))
    return problems


def main():
    program, keyfeed, cases_dir = sys.argv[1:4]
    cases = []
    for name in sorted(os.listdir(cases_dir)):
        folder = os.path.join(cases_dir, name)
        if os.path.isfile(os.path.join(folder, "script")):
            lpt1 = os.path.join(folder, "lpt1")
            printer = open(lpt1).read().strip() if os.path.exists(lpt1) else None
            columns_file = os.path.join(folder, "columns")
            columns = (int(open(columns_file).read().strip())
                       if os.path.exists(columns_file) else 80)
            cases.append({"name": name, "folder": folder, "printer": printer,
                          "columns": columns,
                          "steps": parse_script(os.path.join(folder, "script"))})
    if not cases:
        print("no cases in " + cases_dir)
        return 1
    drive = dosbox.Drive()
    try:
        drive.copy(program, "FKEYLABL.COM")
        drive.copy(keyfeed, "KEYFEED.COM")
        drive.put("MODE40.COM", MODE_40)
        drive.put("MODE80.COM", MODE_80)
        batch = []
        for number, case in enumerate(cases):
            folder = "F%03d" % number
            drive.put(folder + "/FEED.BIN", feed_for(case["steps"], case["printer"]))
            run = ["CD \\" + folder, "C:\\KEYFEED.COM FEED.BIN C:\\FKEYLABL.COM", "CD \\"]
            if case["columns"] == 40:
                run = ["C:\\MODE40.COM"] + run + ["C:\\MODE80.COM"]
            batch += run
        if not drive.run(batch, timeout=600):
            print("DOSBox did not finish in time")
        return dosbox.report([(case["name"], check(case, drive, "F%03d" % number))
                              for number, case in enumerate(cases)])
    finally:
        drive.remove()


if __name__ == "__main__":
    sys.exit(main())
