"""Checks VORN.COM's DOS platform layer inside DOSBox through PLATCHK.COM:
every byte value, FFh included, reaches redirected standard output
unchanged; a file is read whole in blocks; a missing file is reported;
the command tail is split into words as documented.

usage: run_platform_checks.py PLATCHK.COM"""
import sys

sys.dont_write_bytecode = True
import dosbox  # noqa: E402

DATA = bytes(range(256)) * 3 + b"end"

# (output file, command, expected status, expected output)
CHECKS = [
    ("O1", "PLATCHK COPY DATA.BIN", 0, DATA),
    ("O2", "PLATCHK COPY EMPTY.BIN", 0, b""),
    ("O3", "PLATCHK COPY MISSING.BIN", 3, b""),
    ("O4", "PLATCHK WORDS", 0, b"[PLATCHK]\r\n[WORDS]\r\n"),
    ("O5", "PLATCHK WORDS  a.mac   /m", 0, b"[PLATCHK]\r\n[WORDS]\r\n[a.mac]\r\n[/m]\r\n"),
    ("O6", "PLATCHK WORDS \"two words\" -M", 0,
     b"[PLATCHK]\r\n[WORDS]\r\n[\"two]\r\n[words\"]\r\n[-M]\r\n"),
]


def main():
    drive = dosbox.Drive()
    try:
        drive.copy(sys.argv[1], "PLATCHK.COM")
        drive.put("DATA.BIN", DATA)
        drive.put("EMPTY.BIN", b"")
        batch = []
        for name, command, _, _ in CHECKS:
            batch += ["%s > %s.TXT" % (command, name)] + dosbox.status_lines(name + "E")
        if not drive.run(batch, timeout=120):
            print("DOSBox did not finish in time")
        failed = 0
        for name, command, status, expected in CHECKS:
            out = drive.read(name + ".TXT")
            got = dosbox.read_status(drive, name + "E")
            if out != expected or got != status:
                failed += 1
                print("FAIL %s: status %s (expected %d), output %r" % (command, got, status, out))
            else:
                print("ok   %s" % command)
        print("%d passed, %d failed" % (len(CHECKS) - failed, failed))
        return 1 if failed else 0
    finally:
        drive.remove()


if __name__ == "__main__":
    sys.exit(main())
