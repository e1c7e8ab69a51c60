"""Runs every vorn case of tests/cases/vorn inside DOSBox with VORN.COM and,
where the case asks for one, VR.COM installed with the case's table size,
and compares standard output byte for byte and the exit status.

usage: run_vorn_cases.py VORN.COM VR.COM CASES_DIR"""
import difflib
import os
import sys

sys.dont_write_bytecode = True
import dosbox  # noqa: E402

META = {"resident", "before", "args", "expected.out", "expected.status"}


def read_text(path, default=""):
    if not os.path.exists(path):
        return default
    with open(path) as f:
        return f.read()


def load_cases(cases_dir):
    cases = []
    for name in sorted(os.listdir(cases_dir)):
        folder = os.path.join(cases_dir, name)
        if not os.path.isdir(folder):
            continue
        with open(os.path.join(folder, "expected.out"), "rb") as f:
            expected = f.read()
        cases.append({
            "name": name,
            "folder": folder,
            "resident": read_text(os.path.join(folder, "resident"), "none").strip(),
            "before": [l for l in read_text(os.path.join(folder, "before")).splitlines() if l.strip()],
            "args": read_text(os.path.join(folder, "args")).strip("\r\n"),
            "expected": expected,
            "status": int(read_text(os.path.join(folder, "expected.status"), "0").strip()),
        })
    return cases


def batch_for(case, dos_dir):
    lines = ["CD \\" + dos_dir]
    if case["resident"] != "none":
        lines.append("C:\\VR.COM /S:%s > VRIN.TXT" % case["resident"])
    for before in case["before"]:
        lines.append("C:\\VORN.COM %s > NUL" % before)
    lines.append(("C:\\VORN.COM %s" % case["args"]).rstrip() + " > OUT.TXT")
    lines += dosbox.status_lines("E")
    if case["resident"] != "none":
        lines.append("C:\\VR.COM /U > VRUN.TXT")
    lines.append("CD \\")
    return lines


def check(case, drive, dos_dir):
    """The list of problems found with one case's run (empty: it passed)."""
    problems = []
    out = drive.read(dos_dir + "/OUT.TXT")
    status = dosbox.read_status(drive, dos_dir + "/E")
    if out is None or status is None:
        return ["the case did not run"]
    if case["resident"] != "none":
        installed = drive.read(dos_dir + "/VRIN.TXT") or b""
        removed = drive.read(dos_dir + "/VRUN.TXT") or b""
        if not installed.startswith(b"VR.COM installed"):
            problems.append("VR.COM did not install: %r" % installed)
        if removed != b"VR.COM uninstalled.\r\n":
            problems.append("VR.COM /U did not uninstall: %r" % removed)
    if out != case["expected"]:
        diff = difflib.unified_diff(
            case["expected"].decode("latin-1").splitlines(True),
            out.decode("latin-1").splitlines(True), "expected.out", "VORN output")
        problems.append("output differs:\n" + "".join(repr(l)[1:-1] + "\n" for l in diff))
    if status != case["status"]:
        problems.append("exit status %d, expected %d" % (status, case["status"]))
    return problems


def main():
    vorn, vr, cases_dir = sys.argv[1:4]
    cases = load_cases(cases_dir)
    if not cases:
        print("no cases in " + cases_dir)
        return 1
    drive = dosbox.Drive()
    try:
        drive.copy(vorn, "VORN.COM")
        drive.copy(vr, "VR.COM")
        batch = []
        for number, case in enumerate(cases):
            dos_dir = "C%03d" % number
            for name in os.listdir(case["folder"]):
                if name not in META:
                    drive.copy(os.path.join(case["folder"], name), dos_dir + "/" + name)
            drive.put(dos_dir + "/KEEP", "")
            batch += batch_for(case, dos_dir)
        if not drive.run(batch, timeout=600):
            print("DOSBox did not finish in time")
        return dosbox.report([("%-40s %s" % (case["name"], "resident " + case["resident"]),
                                check(case, drive, "C%03d" % number))
                               for number, case in enumerate(cases)])
    finally:
        drive.remove()


if __name__ == "__main__":
    sys.exit(main())
