"""vorn's words for a Linux user, end to end: every load error and warning
as one FILE:LINE:COLUMN line on standard error, --check's exit statuses,
UTF-8 macro files and listings in each locale, --save round trips, the
size limit and endless input, LF line ends, the line ended on a terminal,
and the hint when no resident answers.

usage: diagnostics_test.py VORN VR"""
import os
import pty
import random
import select
import subprocess
import sys
import tempfile
import time

VORN, VR = sys.argv[1:3]
HEAD = (b"VORN  Keyboard enhancer  version 1.03  (nonresident portion)\n"
        b"Portable edition for DOS and Linux, written from scratch.\n")
failures = []


def check(what, actual, expected):
    if actual != expected:
        failures.append(f"{what}:\n  expected {expected!r}\n  actual   {actual!r}")


def run(*words, cwd, locale="C", stdin=None):
    env = dict(os.environ, LC_ALL=locale)
    return subprocess.run([VORN, *words], cwd=cwd, env=env, stdin=stdin,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)


def write(d, name, data):
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def start_vr(size, d):
    log = open(os.path.join(d, "vr.out"), "w+")
    proc = subprocess.Popen([VR, "-f", "-s", str(size)], stdout=log, stderr=subprocess.STDOUT)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        log.seek(0)
        if log.read().startswith("VR installed"):
            return proc
        if proc.poll() is not None:
            break
        time.sleep(0.01)
    log.seek(0)
    sys.exit("vr did not start: " + log.read())


# Each load error: the file, then its one line on standard error.
ERRORS = [
    (b'<F1> x\n', b'T.MAC:1:6: error: expected "=" after the trigger key, found "x"'),
    (b'<F1>= x\n', b'T.MAC:1:7: error: expected a double quote after "=", found "x"'),
    (b'<F1>"x"\n', b'T.MAC:1:5: error: expected "=" after the trigger key, found "\\""'),
    (b'<F1>=\n\n  \x01\n', b'T.MAC:3:3: error: expected a double quote after "=", found "\\x01"'),
    (b'<F1>="' + b"a" * 256 + b'"\n', b"T.MAC:1:262: error: macro text longer than 255 bytes"),
    (b'<F1>="\xff"\n',
     b"T.MAC:1:7: error: a key with character code FFh cannot stand in a macro text"),
    (b"<" + b"A" * 80 + b"\n", b'T.MAC:1:2: error: no ">" within 80 characters after "<"'),
    (b'<KX>="a"\n', b'T.MAC:1:2: error: unknown key name (K begins only KP, a keypad key) "KX"'),
    (b'<KPZ>="a"\n', b'T.MAC:1:2: error: unknown keypad key "KPZ"'),
    (b'\n\n<F1>="a"\n<ENTER>="b"\n', b'T.MAC:4:2: error: unknown key name "ENTER"'),
    (b'<AB>="a"\n', b'T.MAC:1:2: error: unknown key name (A begins only ALT) "AB"'),
    (b'<ALT!>="a"\n', b'T.MAC:1:2: error: no Alt key for that character "ALT!"'),
    (b'<ALTXY>="a"\n', b'T.MAC:1:2: error: unknown Alt key "ALTXY"'),
    (b'<^XY>="a"\n', b'T.MAC:1:2: error: unknown Ctrl key "^XY"'),
    (b'<SX>="a"\n', b'T.MAC:1:2: error: unknown key name (S begins only SHIFT) "SX"'),
    (b'<SHIFTX>="a"\n', b'T.MAC:1:2: error: unknown Shift key "SHIFTX"'),
    (b'<F1>="a<NOPE>"\n', b'T.MAC:1:9: error: unknown key name "NOPE"'),
]

# Each warning: the file, its line, and whether the load installs the file's
# first definition.
WARNINGS = [
    (b' <F1>="x"\n',
     b"T.MAC:1:2: warning: a definition must begin in column 1; this line is ignored"),
    (b'\t\t<F1>="x"\n',
     b"T.MAC:1:3: warning: a definition must begin in column 1; this line is ignored"),
    (b'<F2>="y"\n<F1="x"\n',
     b'T.MAC:2:1: warning: the definition never completes: its key name has no ">"'),
    (b'<F2>="y"\n<F1>\n',
     b'T.MAC:2:1: warning: the definition never completes: no "=" after the trigger key "F1"'),
    (b'<F2>="y"\n<F1> =\n',
     b'T.MAC:2:1: warning: the definition never completes: no double quote after "=" "F1"'),
    (b'<F2>="y"\n<F1>="dir',
     b'T.MAC:2:6: warning: the definition never completes: its text has no closing quote "F1"'),
    (b'<F2>="y"\n<F1>= "dir<Ho',
     b'T.MAC:2:7: warning: the definition never completes: its text has no closing quote'),
    (b'<F1>="dir\n<F2>="ls"\n',
     b'T.MAC:1:6: warning: a quote left open? the text opened here takes in line 2, which '
     b'begins with "<"'),
    (b'<F1>="a\nb\nc\nd"\n',
     b"T.MAC:1:6: warning: the text runs over more than 3 lines; a quote left open?"),
    (b'<F1>="' + b"<F2>" * 64 + b'"\n',
     b"T.MAC:1:6: warning: the text runs over more than 255 bytes; a quote left open?"),
    (b'<F1>="a"\n<F2>="b"\n<f1>="c"\n',
     b'T.MAC:3:2: warning: trigger defined twice, first on line 1; the later one holds "F1"'),
    (b'<F0>="a"\n', b'T.MAC:1:2: warning: no keyboard can type this trigger "key 3A00h"'),
]


def diagnostics(d):
    for data, line in ERRORS:
        write(d, "T.MAC", data)
        r = run("--check", "T.MAC", cwd=d)
        check(f"{data[:40]!r} stderr", r.stderr, line + b"\n")
        check(f"{data[:40]!r} status", r.returncode, 1)
    for data, line in WARNINGS:
        write(d, "T.MAC", data)
        checked = run("--check", "T.MAC", cwd=d)
        check(f"{data[:40]!r} stderr", checked.stderr, line + b"\n")
        check(f"{data[:40]!r} --check status", checked.returncode, 2)
        # The load says the same, with the output and status it always had.
        loaded = run("T.MAC", cwd=d)
        check(f"{data[:40]!r} load stderr", loaded.stderr, line + b"\n")
        check(f"{data[:40]!r} load status", loaded.returncode, 0)
        check(f"{data[:40]!r} load stdout", loaded.stdout, checked.stdout)
    write(d, "T.MAC", b'<F1>="fine"\n')
    r = run("--check", "T.MAC", cwd=d)
    check("clean --check", (r.stderr, r.returncode), (b"", 0))


# A check tells every error of the file, each at its place, with a hint
# for Ctrl written as other programs write it; its standard output and
# status stay those of the load, which stops at the first.
EVERY_ERROR = (
    b'<ctrl a>="x"\n'
    b'<Ctrl F1>="y"\n'
    b'<F2>="fine"\n'
    b'<C-a>="z"\n'
    b'<F3> x\n'
    b'<F4>\n'
    b'<F5>="after the missing =, still read"\n'
    b'<F6>="a<NOPE>b"\n'
    b'<F7>="dir\n'
    b'<F8>="ls"\n'
    b'<F9>="' + b"a" * 256 + b'"\n'
    b'<F10>="last"\n'
)
CTRL_HINT = b'error: unknown key name (Ctrl is written "^", as in <^A> and <^F1>)'
EVERY_ERROR_LINES = [
    b'E.MAC:1:2: ' + CTRL_HINT + b' "CTRL A"',
    b'E.MAC:2:2: ' + CTRL_HINT + b' "CTRL F1"',
    b'E.MAC:4:2: ' + CTRL_HINT + b' "C-A"',
    b'E.MAC:5:6: error: expected "=" after the trigger key, found "x"',
    b'E.MAC:7:1: error: expected "=" after the trigger key, found "<"',
    b'E.MAC:8:9: error: unknown key name "NOPE"',
    b'E.MAC:9:6: warning: a quote left open? the text opened here takes in line 10, which '
    b'begins with "<"',
    b'E.MAC:11:262: error: macro text longer than 255 bytes',
]


def every_error(d):
    write(d, "E.MAC", EVERY_ERROR)
    checked = run("--check", "E.MAC", cwd=d)
    check("every error: stderr", checked.stderr.split(b"\n"), EVERY_ERROR_LINES + [b""])
    check("every error: status", checked.returncode, 1)
    loaded = run("E.MAC", cwd=d)
    check("a load stops at the first", loaded.stderr, EVERY_ERROR_LINES[0] + b"\n")
    check("the check's stdout is the load's", checked.stdout, loaded.stdout)
    check("the load's stdout", loaded.stdout, HEAD + b'\nMacro definition error in line 0\n'
          b'Caused by load source line 218\nb -> "CTRL A>"')
    # A hint only where Ctrl was meant.
    write(d, "E.MAC", b'<CAPS>="x"\n<COPY>="y"\n')
    check("no hint for other names", run("--check", "E.MAC", cwd=d).stderr,
          b'E.MAC:1:2: error: unknown key name "CAPS"\n'
          b'E.MAC:2:2: error: unknown key name "COPY"\n')


def table_full(d):
    write(d, "FULL.MAC", b'<F1>="' + b"x" * 70 + b'"\n<F2>="' + b"y" * 30 + b'"\n')
    r = run("FULL.MAC", cwd=d)
    check("full table stdout", r.stdout, HEAD + b"\nVORN error in line 1\n")
    check("full table stderr", r.stderr,
          b"FULL.MAC:2:37: error: the macro table is full: 25 bytes left, 35 needed\n")
    check("full table status", r.returncode, 1)


def listed_text(d, data, locale="C", words=()):
    """The text of the one definition in `data` as vorn lists it."""
    write(d, "U.MAC", data)
    r = run(*words, "U.MAC", cwd=d, locale=locale)
    start = r.stdout.index(b' = "') + 4
    return r.stdout[start:r.stdout.rindex(b'"\n\nVORN')], r


def listed_texts(d, data, locale="C", words=()):
    """The texts of the definitions in `data` as vorn lists them, in order."""
    write(d, "U.MAC", data)
    r = run(*words, "U.MAC", cwd=d, locale=locale)
    return [line[line.index(b' = "') + 4:-1] for line in r.stdout.split(b"\n")
            if line.startswith(b"<") and b' = "' in line], r


def glyph_of(byte):
    """The character a PC byte shows as."""
    if byte >= 0x80:
        return bytes([byte]).decode("cp437")
    if byte == 0x7F:
        return "\u2302"
    return "\u263a\u263b\u2665\u2666\u2663\u2660\u2022\u25d8\u25cb\u25d9\u2642\u2640\u266a"\
        "\u266b\u263c\u25ba\u25c4\u2195\u203c\u00b6\u00a7\u25ac\u21a8\u2191\u2193\u2192"\
        "\u2190\u221f\u2194\u25b2\u25bc"[byte - 1]


def utf8(d):
    # Each PC graphic, written in UTF-8, is read as its byte; the listing
    # shows it as UTF-8 in a UTF-8 locale, as the byte in C. One file holds
    # them all, 32 to a definition.
    high = [glyph_of(byte) for byte in range(0x80, 0xFF)]
    chunks = ["".join(high[i:i + 32]) for i in range(0, len(high), 32)]
    data = b"".join(b"<F%d>=\"" % (n + 1) + chunk.encode() + b'"\n'
                    for n, chunk in enumerate(chunks))
    texts, r = listed_texts(d, data, "C.utf8")
    for chunk, text in zip(chunks, texts + [b""] * len(chunks)):
        check(f"{chunk} read and listed in UTF-8", (text, r.stderr), (chunk.encode(), b""))
    texts, r = listed_texts(d, data, "C.utf8", ["--encoding=cp437"])
    # Both ways as bytes: each byte of the UTF-8 form is a character.
    for chunk, text in zip(chunks, texts + [b""] * len(chunks)):
        check(f"{chunk} read as bytes with --encoding=cp437", text, chunk.encode())
    # The control glyphs: listed by name (^A, ^Backspace) in every locale,
    # loaded as the byte, as the byte written after a backslash is.
    low = [0x7F] + [b for b in range(1, 0x20) if b not in (0x0A, 0x0D, 0x1A)]
    glyphs = "".join(glyph_of(byte) for byte in low)
    texts, r = listed_texts(d, b'<F1>="' + glyphs.encode() + b'"\n', "C.utf8")
    expected, _ = listed_texts(d, b'<F1>="' + b"".join(b"\\" + bytes([b]) for b in low) +
                               b'"\n')
    check(f"{glyphs} read in UTF-8", (texts, r.stderr), (expected, b""))
    # The glyphs of line feed, carriage return and the end mark would
    # change the file's lines: refused like a character with no byte.
    write(d, "G.MAC", '<F1>="\u25d9"\n<F2>="ok"\n'.encode())
    r = run("G.MAC", cwd=d, locale="C.utf8")
    check("line feed glyph", (r.stderr, r.returncode),
          (b"G.MAC:1:7: error: U+25D9 stands for a control byte a macro file cannot hold as "
           b"a character; the definition is not installed\n", 1))
    check("line feed glyph: the rest is installed", r.stdout.count(b"<F2>"), 1)

    not_read_as_utf8 = b"U.MAC:1:8: warning: byte 82h is not UTF-8: the whole file is read as " \
                       b"code page 437\n"
    cases = [
        # file, locale, words, listed text, bytes the text holds, stderr
        ("caf\u00e9", "C.utf8", [], "caf\u00e9".encode(), 4, b""),
        ("caf\u00e9".encode(), "C", [], b"caf\xc3\xa9", 5, b""),
        ("caf\u00e9".encode(), "C", ["--encoding=utf-8"], "caf\u00e9".encode(), 4, b""),
        ("caf\u00e9".encode(), "C.utf8", ["--encoding=cp437"], b"caf\xc3\xa9", 5, b""),
        (b"caf\x82", "C", [], b"caf\x82", 4, b""),
        (b"caf\x82", "C.utf8", [], "caf\u00e9".encode(), 4,
         b"U.MAC:1:10: warning: byte 82h is not UTF-8: the whole file is read as code page 437\n"),
        (b"caf\x82", "C.utf8", ["--encoding=cp437"], b"caf\x82", 4, b""),
        # Latin-1, not code page 437: told, for it lists as something else.
        (b"caf\xe9", "C.utf8", [], "caf\u0398".encode(), 4,
         b"U.MAC:1:10: warning: byte E9h is not UTF-8: the whole file is read as code page 437\n"),
        # Not valid UTF-8 (a PC byte next to UTF-8): all of it read as bytes.
        ("\u00e9".encode() + b"\x82", "C.utf8", [], "\u251c\u2310\u00e9".encode(), 3,
         not_read_as_utf8),
        # A mixed file: ASCII, PC graphics and letters, all in UTF-8.
        ("a\u2591\u00c7\u03c0z", "C.utf8", [], "a\u2591\u00c7\u03c0z".encode(), 5, b""),
        # A byte-order mark is no character of the file, in any reading.
        ("\ufeff".encode() + b"", "C.utf8", [], b"", 0, b""),
        ("\ufeffcaf\u00e9".encode(), "C", [], b"caf\xc3\xa9", 5, b""),
        ("\ufeffcaf\u00e9".encode(), "C", ["--encoding=cp437"], b"caf\xc3\xa9", 5, b""),
        ("\ufeffcaf\u00e9".encode(), "C", ["--encoding=utf-8"], "caf\u00e9".encode(), 4, b""),
    ]
    for content, locale, words, listed, size, stderr in cases:
        if isinstance(content, str):
            content = content.encode()
        if content.startswith("\ufeff".encode()):
            data = "\ufeff".encode() + b'<F1>="' + content[3:] + b'"\n'
        else:
            data = b'<F1>="' + content + b'"\n'
        text, r = listed_text(d, data, locale, words)
        remaining = b"Remaining space = %5d bytes" % (8000 - 5 - size)
        check(f"{content!r} {locale} {words}", (text, r.stderr, remaining in r.stdout),
              (listed, stderr, True))
    # --encoding=utf-8 reads only UTF-8: a file that is not is refused at
    # its first wrong byte, and the table is left as it was.
    write(d, "K.MAC", b'<F9>="kept"\n')
    run("K.MAC", cwd=d)
    write(d, "U.MAC", '<F1>="\u00e9"\n<F2>="caf'.encode() + b'\x82"\n')
    r = run("--encoding=utf-8", "U.MAC", cwd=d, locale="C.utf8")
    check("--encoding=utf-8, not UTF-8", (r.stdout, r.stderr, r.returncode),
          (HEAD + b"\nError opening macro file\n",
           b"U.MAC:2:10: error: byte 82h is not UTF-8; the file is not read (--encoding=utf-8)\n",
           1))
    check("--encoding=utf-8, not UTF-8: the table kept", run(cwd=d).stdout.count(b"<F9>"), 1)
    r = run("--encoding=utf-8", "--check", "U.MAC", cwd=d, locale="C")
    check("--check --encoding=utf-8, not UTF-8", (r.stderr, r.returncode),
          (b"U.MAC:2:10: error: byte 82h is not UTF-8; the file is not read (--encoding=utf-8)\n",
           1))
    # A glyph with no PC byte in the remark after the text: the definition
    # is installed, and the words say so; in a line that is all remark it
    # is not worth a word.
    write(d, "R.MAC", '<F1>="a" ; 5 \u20ac\n; \u20ac\n<F2>="b"\n'.encode())
    r = run("R.MAC", cwd=d, locale="C.utf8")
    check("remark glyph", (r.stderr, r.returncode, r.stdout.count(b'<F1> = "a"')),
          ("R.MAC:1:14: warning: no code page 437 character for U+20AC in the remark after the "
           "text; the definition is installed \"\u20ac\"\n".encode(), 0, 1))
    # A character with no PC byte drops only its own definition.
    write(d, "E.MAC", '<F1>="a"\n<F2>="\u20ac"\n<F3>="c"\n'.encode())
    r = run("E.MAC", cwd=d, locale="C.utf8")
    check("euro: the others installed", (r.stdout.count(b"<F1>"), r.stdout.count(b"<F2>"),
                                          r.stdout.count(b"<F3>")), (1, 0, 1))
    check("euro: stderr", r.stderr, "E.MAC:2:7: error: no code page 437 character for U+20AC; "
          "the definition is not installed \"\u20ac\"\n".encode())
    check("euro: status", r.returncode, 1)


def save(d):
    rng = random.Random(20261214)
    names = [b"F%d" % n for n in range(1, 11)] + [b"ALT %c" % c for c in b"ABCXYZ"] + \
        [b"^F3", b"SHIFT F2", b"HOME", b"KP5", b"a", b"Z", b"\x82", b"^A"]
    pieces = [b"<", b"\\<", b"\\\\", b"\\\"", b"\\n", b"\\r", b"<^J>", b"<^Z>", b"<F0>",
              b"<ALT FX>", b"\x82", b"\xe1", b">", b"a", b" ", b"\\\x01", b"<HOME>", b"<^@>"]
    # A few large random tables rather than many small ones: each table
    # costs six runs of vorn, whatever the number of its definitions.
    for round_ in range(8):
        chosen = rng.sample(names, rng.randint(10, len(names)))
        lines = []
        for name in chosen:
            text = b"".join(rng.choice(pieces[1:]) for _ in range(rng.randint(0, 30)))
            lines.append(b"<" + name + b'>="' + text + b'"\n')
        write(d, "R.MAC", b"".join(lines))
        for locale in ("C", "C.utf8"):
            first = run("R.MAC", cwd=d, locale=locale)
            check(f"round {round_} loads", first.returncode, 0)
            saved = run("--save", "S.MAC", cwd=d, locale=locale)
            check(f"round {round_} {locale} saves", (saved.returncode, saved.stderr), (0, b""))
            again = run("S.MAC", cwd=d, locale=locale)
            check(f"round {round_} {locale} loads back the same table", again.stdout, first.stdout)
    # The listing's own trouble: "\<" listed as a key reference.
    write(d, "L.MAC", b'<F5>="\\<not a key>q\\f"\n')
    first = run("L.MAC", cwd=d)
    run("--save", "S.MAC", cwd=d)
    with open(os.path.join(d, "S.MAC"), "rb") as f:
        check("saved form", f.read(), b'<F5>="\\<not a key>q<^L>"\n')
    r = run("--check", "S.MAC", cwd=d)
    check("the saved file checks clean", (r.returncode, r.stderr), (0, b""))
    check("the saved file loads the same table", run("S.MAC", cwd=d).stdout, first.stdout)


def limits(d):
    started = time.monotonic()
    for device in ("/dev/zero", "/dev/null"):
        r = run("--check", device, cwd=d)
        check(f"{device} refused", (r.stdout, r.returncode),
              (HEAD + b"\nError opening macro file\n", 1))
        check(f"{device} reason", r.stderr,
              b"vorn: " + device.encode() + b": neither a regular file nor a pipe\n")
    check("devices refused at once", time.monotonic() - started < 10, True)
    write(d, "BIG.MAC", b'<F1>="x"\n' + b";" * 100)
    r = run("--max-size=100", "--check", "BIG.MAC", cwd=d)
    check("over the limit", (r.stdout, r.stderr, r.returncode),
          (HEAD + b"\nError opening macro file\n",
           b"vorn: BIG.MAC: larger than the limit of 100 bytes\n", 1))
    r = run("--max-size=200", "--check", "BIG.MAC", cwd=d)
    check("within the limit", r.returncode, 0)
    # A pipe is read, up to the limit.
    with subprocess.Popen(["cat", os.path.join(d, "BIG.MAC")], stdout=subprocess.PIPE) as cat:
        r = run("--check", "/dev/stdin", cwd=d, stdin=cat.stdout)
    check("a pipe is read", r.returncode, 0)
    with subprocess.Popen(["yes"], stdout=subprocess.PIPE) as endless:
        r = run("--max-size=100000", "--check", "/dev/stdin", cwd=d, stdin=endless.stdout)
        endless.kill()
    check("an endless pipe stops at the limit", (r.stderr, r.returncode),
          (b"vorn: /dev/stdin: larger than the limit of 100000 bytes\n", 1))
    r = run("--max-size=x", "T.MAC", cwd=d)
    check("a bad limit", (r.stdout, r.returncode), (b"", 1))
    # vr -l reads its file the same way: a device ends it at once, unstarted.
    r = subprocess.run([VR, "-f", "-l", "/dev/zero"], cwd=d, capture_output=True, timeout=30,
                       env=dict(os.environ, VR_SOCKET=os.path.join(d, "vr-l.sock")))
    check("vr -l /dev/zero ends, unstarted", (r.returncode != 0, b"not started" in r.stderr),
          (True, True))
    check("vr -l names why", b"vr: /dev/zero: neither a regular file nor a pipe\n" in r.stderr,
          True)
    # And its limit is set as vorn's is.
    r = subprocess.run([VR, "-f", "--max-size=100", "-l", "BIG.MAC"], cwd=d, capture_output=True,
                       timeout=30, env=dict(os.environ, VR_SOCKET=os.path.join(d, "vr-l.sock")))
    check("vr -l over its --max-size", (r.returncode != 0,
                                        b"vr: BIG.MAC: larger than the limit of 100 bytes\n"
                                        in r.stderr), (True, True))


def on_a_terminal(words, d):
    """vorn's output through a pseudo-terminal, and its status."""
    master, slave = pty.openpty()
    proc = subprocess.Popen([VORN, *words], cwd=d, stdin=slave, stdout=slave,
                            stderr=subprocess.DEVNULL, env=dict(os.environ, LC_ALL="C"))
    os.close(slave)
    out = b""
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 0.5)
        if ready:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            out += chunk
        elif proc.poll() is not None:
            break
    os.close(master)
    return out, proc.wait(timeout=10)


def line_ends(d):
    write(d, "BAD.MAC", b"<ENTER>=\"x\"\n")
    r = run("BAD.MAC", cwd=d)
    check("a pipe gets the format's bytes", r.stdout.endswith(b'b -> "ENTER>"'), True)
    out, status = on_a_terminal(["BAD.MAC"], d)
    # The terminal turns LF into CR LF on its own.
    check("a terminal gets the line ended", out.endswith(b'b -> "ENTER>"\r\n'), True)
    check("status on a terminal", status, 1)
    r = run(cwd=d)
    check("no CR on Linux", b"\r" in r.stdout, False)


def no_resident(d):
    r = run(cwd=d)
    check("no resident: stdout", r.stdout, b"\nVR.COM has not been installed.\n")
    check("no resident: stderr", r.stderr,
          b"vorn: no resident enhancer: no socket at " + os.environ["VR_SOCKET"].encode() +
          b"; `vr` starts one\n")


def record_key(d, vr_runs):
    """A definition of the players' record key is warned of, by --check and
    by a load, and kept: <Alt => by default, the running vr's when one runs."""
    write(d, "rec.mac", b'<F1>="a"\n<Alt =>="b"\n<F9>="c"\n')
    warning = (b"rec.mac:%d:2: warning: this trigger is the record key: the players record a "
               b"macro with it rather than expand it (vr --record-key changes it); the "
               b"definition is kept \"%s\"\n")
    result = run("--check", "rec.mac", cwd=d)
    check("--check of the default record key", (result.returncode, result.stderr),
          (2, warning % (2, b"Alt =")))
    if not vr_runs:
        return
    subprocess.run([VR, "--record-key", "<F9>"], check=True, capture_output=True)
    try:
        result = run("rec.mac", cwd=d)
        check("a load of the record key vr holds", (result.returncode, result.stderr),
              (0, warning % (3, b"F9")))
        check("the definition is kept", b'<F9> = "c"' in result.stdout, True)
        subprocess.run([VR, "--record-key", "none"], check=True, capture_output=True)
        result = run("--check", "rec.mac", cwd=d)
        check("recording off warns of nothing", (result.returncode, result.stderr), (0, b""))
    finally:
        subprocess.run([VR, "--record-key", "<Alt =>"], check=True, capture_output=True)


def main():
    with tempfile.TemporaryDirectory() as d:
        os.environ["VR_SOCKET"] = os.path.join(d, "vr.sock")
        no_resident(d)
        record_key(d, False)
        limits(d)
        vr = start_vr(100, d)
        try:
            table_full(d)
        finally:
            vr.terminate()
            vr.wait()
        vr = start_vr(8000, d)
        try:
            diagnostics(d)
            every_error(d)
            utf8(d)
            save(d)
            line_ends(d)
            record_key(d, True)
        finally:
            vr.terminate()
            vr.wait()
    if failures:
        print("\n".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
