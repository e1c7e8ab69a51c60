"""Checks inside DOSBox that the DOS programs look at the memory DOS gave
them: with most of the memory taken first by a program that stays resident
(FILLMEM), a .COM program whose image, .bss and stack do not fit says so
and ends with status 1, and VR.COM refuses a table that does not fit,
while the same programs run as usual in a block that is small but large
enough.

usage: run_memory_checks.py VR.COM vr.elf VORN.COM vorn.elf FKEYLABL.COM
                            fkeylabel.elf FILLMEM.COM"""
import os
import re
import sys

sys.dont_write_bytecode = True
import dosbox  # noqa: E402


def paragraphs(size):
    return (size + 15) // 16


NO_MEMORY = b"Not enough memory.\r\n"


def main():
    vr, vr_elf, vorn, vorn_elf, fkeylabel, fkeylabel_elf, fillmem = sys.argv[1:8]
    resident_end = dosbox.symbol(vr_elf, "__resident_end")
    vorn_needs = dosbox.symbol(vorn_elf, "__memory_needed")
    fkeylabel_needs = dosbox.symbol(fkeylabel_elf, "__memory_needed")
    # A block that holds the larger file with its PSP and some room, yet far
    # less than either program's image, .bss and stack.
    largest_file = max(os.path.getsize(vorn), os.path.getsize(fkeylabel)) + 0x100
    small = paragraphs(largest_file) + 40
    assert small * 16 + 1024 < min(vorn_needs, fkeylabel_needs), "the small block is not small"
    # A block that holds VORN.COM, and VR.COM with a table of 8000 bytes and
    # a second VR.COM run beside it (to uninstall it), but no table of 40000
    # bytes.
    vr_needs = dosbox.symbol(vr_elf, "__memory_needed")
    large = paragraphs(max(vorn_needs, resident_end + 8000 + 0x100 + vr_needs)) + 64
    assert large * 16 < resident_end + 40000

    too_big = re.compile(rb"^VR\.COM: not enough memory for a table of 40000 bytes; "
                         rb"at most (\d+) bytes fit\.\r\n$")
    plan = [
        ("FL", "FILLMEM %d" % large, 0, b"left %d\r\n" % large),
        ("VB", "VR /S:40000", 1, too_big),
        ("VS", "VR /S:8000", 0, b"VR.COM installed, table size 8000 bytes.\r\n"),
        ("VU", "VR /U", 0, b"VR.COM uninstalled.\r\n"),
        ("VL", "VORN", 0, b"\r\nVR.COM has not been installed.\r\n"),
        ("FS", "FILLMEM %d" % small, 0, b"left %d\r\n" % small),
        ("NV", "VORN", 1, NO_MEMORY),
        ("NF", "FKEYLABL", 1, NO_MEMORY),
        ("NT", "VR /S:20000", 1, re.compile(rb"^VR\.COM: not enough memory for a table of "
                                            rb"20000 bytes; at most (\d+) bytes fit\.\r\n$|"
                                            + re.escape(NO_MEMORY))),
    ]
    drive = dosbox.Drive()
    try:
        for source, name in ((vr, "VR.COM"), (vorn, "VORN.COM"), (fkeylabel, "FKEYLABL.COM"),
                             (fillmem, "FILLMEM.COM")):
            drive.copy(source, name)
        batch = []
        for name, command, _, _ in plan:
            batch += ["%s > %s.TXT" % (command, name)] + dosbox.status_lines(name + "E")
        finished = drive.run(batch, timeout=120)
        results = []
        for name, command, status, expected in plan:
            out = drive.read(name + ".TXT")
            got = dosbox.read_status(drive, name + "E")
            problems = []
            if out is None or got is None:
                problems.append("did not run" + ("" if finished else " (DOSBox was stopped)"))
            else:
                ok = expected.match(out) if isinstance(expected, re.Pattern) else out == expected
                if not ok:
                    problems.append("output %r" % out)
                if got != status:
                    problems.append("status %d, expected %d" % (got, status))
                match = too_big.match(out) if name == "VB" else None
                if match and not 8000 <= int(match.group(1)) < 40000:
                    problems.append("the largest table said to fit: %s" % match.group(1))
            block = small if name in ("FS", "NV", "NF", "NT") else large
            results.append(("%s (%d paragraphs left)" % (command, block), problems))
        return dosbox.report(results)
    finally:
        drive.remove()


if __name__ == "__main__":
    sys.exit(main())
