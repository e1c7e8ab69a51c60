"""Checks VR.COM among other residents and under a user's keys, inside
DOSBox; the keys go in below VR.COM (the BIOS buffer). One session each:

stack    STACKHOG, loaded after VR.COM, takes 256 bytes of stack on every
         tick of a 2 kHz timer while keys are typed and VR.COM walks a table
         of 5,000 records and defines records: the keys read, VR.COM's
         answers, its PSP and its listing are those of the same run without
         the timer handler, and the guard below its stack is untouched.

usage: run_vr_stress.py SESSION VR.COM vr.elf VORN.COM VRCHECK.COM STACKHOG.COM ..."""
import sys

sys.dont_write_bytecode = True
import dosbox  # noqa: E402

F1_MACRO = "abcdefghijklmnopqrs\r"
SCANS = dict(zip("abcdefghijklmnopqrstuvwxyz", [
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C]))
SCANS["\r"] = 0x1C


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
    ticks = int(read["T2"].split()[1]) if read["T2"].startswith(b"ticks ") else 0
    problems = []
    if ticks < 1000:
        problems.append("the timer handler ran %d times" % ticks)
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


SESSIONS = {"stack": stack_session}


def main():
    return dosbox.report(SESSIONS[sys.argv[1]](sys.argv[2:]))


if __name__ == "__main__":
    sys.exit(main())
