"""Checks inside DOSBox the display mode FKEYLABL.COM chooses from the one
it finds: a text mode is kept, bit 7 of the reported mode (the "screen
kept" flag) is not taken for part of the mode, the monochrome graphics mode
0Fh gives the monochrome text mode 7, and a colour graphics mode gives
text mode 3. FKEYLABL is ended at once by Ctrl-C at its first prompt, the
keys put into the BIOS buffer beforehand.

usage: run_screen_mode_checks.py FKEYLABL.COM VIDMODE.COM KEYSTUFF.COM"""
import sys

sys.dont_write_bytecode = True
import dosbox  # noqa: E402

# (mode set before, the mode as the BIOS then reports it, the mode expected
# after FKEYLABL)
CASES = [
    ("03", b"03", b"03"),
    ("07", b"07", b"07"),
    ("87", b"87", b"07"),
    ("83", b"83", b"03"),
    ("0F", b"0F", b"07"),
    ("12", b"12", b"03"),
]
# Return past the directions, then Ctrl-C at the title prompt.
KEYS = "KEYSTUFF 1C0D 2E03"


def main():
    fkeylabel, vidmode, keystuff = sys.argv[1:4]
    drive = dosbox.Drive()
    try:
        for source, name in ((fkeylabel, "FKEYLABL.COM"), (vidmode, "VIDMODE.COM"),
                             (keystuff, "KEYSTUFF.COM")):
            drive.copy(source, name)
        batch = []
        for n, (mode, _, _) in enumerate(CASES):
            batch += ["VIDMODE %s" % mode, "VIDMODE > B%d.TXT" % n, KEYS,
                      "FKEYLABL > NUL", "VIDMODE > A%d.TXT" % n]
        batch.append("VIDMODE 03")
        finished = drive.run(batch, timeout=120)
        results = []
        for n, (mode, before, after) in enumerate(CASES):
            problems = []
            got_before = drive.read("B%d.TXT" % n) or b""
            got_after = drive.read("A%d.TXT" % n) or b""
            if not got_before.startswith(b"mode " + before):
                problems.append("the BIOS reports %r after setting %s" % (got_before, mode))
            if not got_after.startswith(b"mode " + after):
                problems.append("after FKEYLABL: %r, expected mode %s"
                                % (got_after, after.decode()))
            if not finished:
                problems.append("DOSBox did not finish (FKEYLABL waited for keys)")
            results.append(("mode %s before FKEYLABL" % mode, problems))
        return dosbox.report(results)
    finally:
        drive.remove()


if __name__ == "__main__":
    sys.exit(main())
