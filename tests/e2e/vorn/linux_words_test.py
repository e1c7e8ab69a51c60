"""vorn's Linux additions, end to end against a vr on a private socket:
--help and --version, the system's reason on standard error after a file
error, a "/" path that names an existing file, --check FILE, and a failing
standard output.

usage: linux_words_test.py VORN VR VERSION"""
import os
import subprocess
import sys
import tempfile
import time

VORN, VR, VERSION = sys.argv[1:4]
HEAD = (b"VORN  Keyboard enhancer  version 1.03  (nonresident portion)\n"
        b"Portable edition for DOS and Linux, written from scratch.\n")
failures = []


def check(what, actual, expected):
    if actual != expected:
        failures.append(f"{what}:\n  expected {expected!r}\n  actual   {actual!r}")


def vorn(*words, cwd, stdout=subprocess.PIPE):
    return subprocess.run([VORN, *words], cwd=cwd, stdout=stdout, stderr=subprocess.PIPE,
                          timeout=30, env=dict(os.environ, LC_ALL="C"))


def listing(lines, size, remaining):
    body = b"".join(line + b"\n" for line in lines)
    return (HEAD + b"\n" + body + b"\nVORN macro table size = %5d bytes\n"
            b"      Remaining space = %5d bytes\n" % (size, remaining))


def start_vr(size, env_dir):
    log = open(os.path.join(env_dir, "vr.out"), "w+")
    proc = subprocess.Popen([VR, "-f", "-s", str(size)], stdout=log, stderr=subprocess.STDOUT)
    for _ in range(500):
        log.seek(0)
        if log.read().startswith("VR installed"):
            return proc
        if proc.poll() is not None:
            break
        time.sleep(0.01)
    log.seek(0)
    sys.exit("vr did not start: " + log.read())


def words_without_resident(d):
    r = vorn("--version", cwd=d)
    check("--version", (r.stdout, r.returncode), (f"vorn {VERSION}\n".encode(), 0))
    r = vorn("--help", cwd=d)
    check("--help begins with the usage", r.stdout.split(b"\n")[0][:11], b"Usage: vorn")
    check("--help status", r.returncode, 0)
    for words in (["--help"], ["--version"]):
        r = vorn(*words, cwd=d, stdout=open("/dev/full", "wb"))
        check(f"{words[0]} into a full device", r.returncode, 1)
    # --check with no resident installed: vr's default table size.
    r = vorn("--check", "ONE.MAC", cwd=d)
    check("--check without a resident", (r.stdout, r.returncode),
          (listing([b'<F1> = "one"'], 4096, 4088), 0))
    # Without a resident the real load still says so, and nothing else.
    r = vorn("ONE.MAC", cwd=d)
    check("load without a resident", r.stdout, b"\nVR.COM has not been installed.\n")


def words_with_resident(d):
    one = [b'<F1> = "one"']
    check("first load", vorn("ONE.MAC", cwd=d).returncode, 0)
    table = listing(one, 1000, 992)

    # Only the two exact words are new: anything more keeps today's rules.
    # Standard error says which word, and points to --help.
    more = b"Try 'vorn --help' for more information.\n"
    for words in (["--help", "ONE.MAC"], ["--version", "/M"], ["--check"]):
        r = vorn(*words, cwd=d)
        check(f"{words}", (r.stdout, r.returncode), (HEAD + b"\nInvalid parameter.\n", 0))
        check(f"{words} stderr", r.stderr,
              b"vorn: unknown option '" + words[0].encode() + b"' (only /M)\n" + more)
    r = vorn("ONE.MAC", "/M", "/M", cwd=d)
    check("too many words", (r.stdout, r.stderr, r.returncode),
          (HEAD + b"\nInvalid number of parameters.\n",
           b"vorn: too many words: a file and /M at most\n" + more, 0))
    r = vorn("/nowhere/TWO.MAC", cwd=d)
    check("a / word that names nothing", r.stderr,
          b"vorn: /nowhere/TWO.MAC: neither an option nor a file\n" + more)

    # File errors: the same standard output as ever, the reason on stderr,
    # and the table left as it was.
    cases = [
        (["MISSING.MAC"], HEAD + b"\nError opening macro file\n",
         b"vorn: MISSING.MAC: No such file or directory\n"),
        (["SUBDIR"], HEAD + b"\nError opening macro file\n",
         b"vorn: SUBDIR: Is a directory\n"),
        (["/proc/self/mem", "/M"], HEAD + b"\nError reading macro file in line 0\n",
         b"/proc/self/mem:1:1: error: cannot read the macro file\n"
         b"vorn: /proc/self/mem: Input/output error\n"),
    ]
    for words, out, err in cases:
        r = vorn(*words, cwd=d)
        check(f"{words} stdout", r.stdout, out)
        check(f"{words} stderr", r.stderr, err)
        check(f"{words} status", r.returncode, 1)
        check(f"{words} keeps the table", vorn(cwd=d).stdout, table)

    # A "/" word longer than two characters that names an existing file is
    # the file; one that names nothing, or a directory, is still an option.
    r = vorn(os.path.join(d, "TWO.MAC"), "/M", cwd=d)
    check("absolute path loads", (r.returncode, r.stderr), (0, b""))
    check("absolute path loaded", r.stdout, listing(one + [b'<F2> = "two"'], 1000, 984))
    for word in ("/nowhere/TWO.MAC", d, "/m", "/X"):
        r = vorn(word, cwd=d)
        expected = b"\nNo file specified for load.\n" if word == "/m" else \
            b"\nInvalid parameter.\n"
        check(f"{word} stays an option", (r.stdout, r.returncode), (HEAD + expected, 0))
    check("reload", vorn("ONE.MAC", cwd=d).returncode, 0)

    # --check prints what the load would print, with its status, and leaves
    # the installed table alone.
    for name in ("TWO.MAC", "BAD.MAC", "FULL.MAC", "MISSING.MAC", "ONE.MAC"):
        checked = vorn("--check", name, cwd=d)
        check(f"--check {name} keeps the table", vorn(cwd=d).stdout, table)
        loaded = vorn(name, cwd=d)
        check(f"--check {name} prints what the load prints", checked.stdout, loaded.stdout)
        check(f"--check {name} ends as the load ends", checked.returncode, loaded.returncode)
        check(f"--check {name} says on stderr what the load says", checked.stderr,
              loaded.stderr)
        vorn("ONE.MAC", cwd=d)

    # Standard output that fails is reported, with status 1.
    r = vorn(cwd=d, stdout=open("/dev/full", "wb"))
    check("listing into a full device", (r.returncode, r.stderr),
          (1, b"vorn: cannot write to standard output: No space left on device\n"))


def main():
    with tempfile.TemporaryDirectory() as d:
        os.environ["VR_SOCKET"] = os.path.join(d, "vr.sock")
        files = {
            "ONE.MAC": b'<F1>="one"\n',
            "TWO.MAC": b'<F2>="two"\n',
            "BAD.MAC": b'<F2>="two"\n<F3> x\n',
            "FULL.MAC": b"".join(b'<F%d>="%s"\n' % (n, b"x" * 200) for n in range(1, 10)),
        }
        for name, data in files.items():
            with open(os.path.join(d, name), "wb") as f:
                f.write(data)
        os.mkdir(os.path.join(d, "SUBDIR"))
        words_without_resident(d)
        vr = start_vr(1000, d)
        try:
            words_with_resident(d)
        finally:
            vr.terminate()
            vr.wait()
    if failures:
        print("\n".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
