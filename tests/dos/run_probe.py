"""Runs PROBE.COM in DOSBox: it checks the build's own assumptions and
prints PASS or what failed."""
import sys

sys.dont_write_bytecode = True
import dosbox  # noqa: E402


def main():
    drive = dosbox.Drive()
    try:
        drive.copy(sys.argv[1], "PROBE.COM")
        finished = drive.run(["PROBE > OUT.TXT"] + dosbox.status_lines("E"), timeout=120)
        out = (drive.read("OUT.TXT") or b"").decode("ascii", "replace")
        print(out, end="")
        if not finished:
            print("DOSBox did not finish")
            return 1
        if out != "PASS\r\n" or dosbox.read_status(drive, "E") != 0:
            print("probe failed")
            return 1
        return 0
    finally:
        drive.remove()


if __name__ == "__main__":
    sys.exit(main())
