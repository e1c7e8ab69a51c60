"""Checks VR.COM inside DOSBox: its command line, the refusal of a second
installation, uninstalling (and refusing to while another program holds
interrupt 16h after it), the memory it keeps and gives back, the calls
themselves through VRCHECK.COM, and the calls under nesting through
NESTTEST.COM (a hook above VR.COM that chains with interrupts on, and a
fast timer calling VR.COM), after which the guard below the resident stack
must be untouched.

usage: run_vr_checks.py VR.COM vr.elf VRCHECK.COM KEYFEED.COM NESTTEST.COM"""
import re
import sys

sys.dont_write_bytecode = True
import dosbox  # noqa: E402


# Bytes of the resident stack that must stay unused. Interrupts come in on
# that stack while the player walks the table, and the handlers they run
# (the BIOS's, other residents') use it too: this is room for them.
STACK_MARGIN = 32


def steps(max_size, guard_at, guard_and_stack):
    """(file, command, expected status, expected output: text or regex)."""
    usage = re.compile(rb"^usage: VR \[/S:size\].*1 to %d" % max_size, re.S)
    installed = b"VR.COM installed, table size %d bytes.\r\n"
    return [
        ("F0", "VRCHECK FREE", 0, re.compile(rb"^free \d+\r\n$")),
        ("N0", "VRCHECK CHAIN", 0, b"PASS\r\n"),
        ("B0", "VR /S:0", 2, usage),
        ("B1", "VR /S:%d" % (max_size + 1), 2, usage),
        ("B2", "VR /S:12x", 2, usage),
        ("B3", "VR /X", 2, usage),
        ("B4", "VR FILE", 2, usage),
        ("U0", "VR /U", 1, b"VR.COM is not installed.\r\n"),
        ("I0", "VR /S:1000", 0, installed % 1000),
        ("F1", "VRCHECK FREE", 0, re.compile(rb"^free \d+\r\n$")),
        ("I1", "VR", 1, b"VR.COM is already installed.\r\n"),
        ("I2", "VR /S:20", 1, b"VR.COM is already installed.\r\n"),
        ("C0", "VRCHECK CALLS 1000", 0, b"PASS\r\n"),
        ("T0", "NESTTEST", 0, re.compile(rb"^PASS ticks (\d+) answered \1 rounds \d+\r\n$")),
        ("K0", "VRCHECK STACK %d %d" % (guard_at, guard_and_stack), 0,
         re.compile(rb"^stack \d+\r\n$")),
        ("U1", "KEYFEED NOKEYS.BIN VR.COM /U", 0,
         b"VR.COM cannot be uninstalled: another program has taken interrupt 16h "
         b"after it. Remove that program first.\r\n"),
        ("C1", "VRCHECK CALLS 1000", 0, b"PASS\r\n"),
        ("U2", "VR /u", 0, b"VR.COM uninstalled.\r\n"),
        ("F2", "VRCHECK FREE", 0, re.compile(rb"^free \d+\r\n$")),
        ("N1", "VRCHECK CHAIN", 0, b"PASS\r\n"),
        ("I3", "VR", 0, installed % 4096),
        ("C2", "VRCHECK CALLS 4096", 0, b"PASS\r\n"),
        ("U3", "VR /U", 0, b"VR.COM uninstalled.\r\n"),
        ("I4", "VR /s:%d" % max_size, 0, installed % max_size),
        ("C3", "VRCHECK CALLS %d" % max_size, 0, b"PASS\r\n"),
        ("U4", "VR /U", 0, b"VR.COM uninstalled.\r\n"),
        ("F3", "VRCHECK FREE", 0, re.compile(rb"^free \d+\r\n$")),
    ]


def free_of(out):
    return int(out.split()[1])


def main():
    vr, elf, vrcheck, keyfeed, nesttest = sys.argv[1:6]
    resident_end = dosbox.symbol(elf, "__resident_end")
    max_size = min(0x10000 - resident_end, 65534)
    guard_at = dosbox.symbol(elf, "vr_guard")
    stack_size = dosbox.symbol(elf, "vr_stack_size")
    guard_and_stack = dosbox.symbol(elf, "vr_guard_size") + stack_size
    drive = dosbox.Drive()
    try:
        drive.copy(vr, "VR.COM")
        drive.copy(vrcheck, "VRCHECK.COM")
        drive.copy(keyfeed, "KEYFEED.COM")
        drive.copy(nesttest, "NESTTEST.COM")
        drive.put("NOKEYS.BIN", b"\0")
        plan = steps(max_size, guard_at, guard_and_stack)
        batch = []
        for name, command, _, _ in plan:
            batch += ["%s > %s.TXT" % (command, name)] + dosbox.status_lines(name + "E")
        if not drive.run(batch, timeout=300):
            print("DOSBox did not finish in time")
        failed = 0
        outputs = {}
        for name, command, status, expected in plan:
            out = drive.read(name + ".TXT")
            got = dosbox.read_status(drive, name + "E")
            if command.startswith("KEYFEED"):
                # KEYFEED's own status is 0; VR's is in its report.
                report = (drive.read("RESULT.TXT") or b"").decode()
                got = int(re.search(r"status (\d+)", report).group(1)) if report else None
                status = 1
            outputs[name] = out
            ok = out is not None and (expected.match(out) if isinstance(expected, re.Pattern)
                                      else out == expected)
            if not ok or got != status:
                failed += 1
                print("FAIL %-32s status %s (expected %d), output %r" % (command, got, status, out))
            else:
                print("ok   %-32s status %d" % (command, got))
        # The memory VR.COM keeps: its PSP, resident part and table, and the
        # block's header; all of it comes back with /U.
        checks = 1
        if all(outputs.get(f) for f in ("F0", "F1", "F2", "F3")):
            kept = free_of(outputs["F0"]) - free_of(outputs["F1"])
            wanted = (resident_end + 1000 + 15) // 16 + 1
            print("VR.COM /S:1000 keeps %d paragraphs (%d bytes)" % (kept, kept * 16))
            if kept != wanted:
                failed += 1
                print("FAIL memory kept: %d paragraphs, expected %d" % (kept, wanted))
            if free_of(outputs["F2"]) != free_of(outputs["F0"]) or \
                    free_of(outputs["F3"]) != free_of(outputs["F0"]):
                failed += 1
                print("FAIL memory not given back by /U")
        else:
            failed += 1
        checks += 1
        if outputs.get("K0"):
            # Counted from the bottom of the guard: more than the stack's
            # size means the guard was written.
            used = int(outputs["K0"].split()[1])
            print("the resident stack: %d of %d bytes used" % (used, stack_size))
            if used == 0 or used > stack_size - STACK_MARGIN:
                failed += 1
                print("FAIL the resident stack leaves less than %d bytes free, or its guard "
                      "was written" % STACK_MARGIN)
        total = len(plan) + checks
        print("%d passed, %d failed" % (total - failed, failed))
        return 1 if failed else 0
    finally:
        drive.remove()


if __name__ == "__main__":
    sys.exit(main())
