"""Runs a batch file inside DOSBox, headless, with a temporary directory
mounted as drive C:, and reports the checks of a run. Used by every DOS
end-to-end test of the kit."""
import os
import shutil
import subprocess
import tempfile

CONF = """[sdl]
output=surface
[dosbox]
machine=svga_s3
memsize=16
[cpu]
core=normal
cputype=386
cycles=max
[mixer]
nosound=true
[speaker]
pcspeaker=false
[serial]
serial1=disabled
serial2=disabled
[autoexec]
mount c "{drive}"
c:
call RUN.BAT
exit
"""


LEVELS = (1, 2, 3, 4, 5, 8, 16, 32, 64, 128, 255)


def symbol(elf, name):
    """The address of symbol `name` in a program's ELF image."""
    out = subprocess.run(["nm", elf], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[2] == name:
            return int(parts[0], 16)
    raise LookupError(name)


def status_lines(prefix):
    """Batch lines that leave the last ERRORLEVEL in files PREFIXn.TXT, one
    per level of LEVELS: non-empty when the level was reached. (The DOSBox
    shell creates a redirection's file even when the IF fails, so one file
    per level; and a digit directly before ">" would be a handle number.)"""
    return ["IF ERRORLEVEL %d ECHO S>%s%d.TXT" % (n, prefix, n) for n in LEVELS]


def read_status(drive, prefix):
    """The status that status_lines left: the largest level reached, 0 when
    none; None when the lines did not run."""
    status = 0
    for n in LEVELS:
        data = drive.read("%s%d.TXT" % (prefix, n))
        if data is None:
            return None
        if data.strip():
            status = n
    return status


def report(results):
    """Prints "ok" or "FAIL" and the problems for each (label, problems),
    then the counts; answers the exit status, 1 when any failed."""
    failed = 0
    for label, problems in results:
        if problems:
            failed += 1
            print("FAIL " + label)
            for problem in problems:
                print("    " + problem.replace("\n", "\n    "))
        else:
            print("ok   " + label)
    print("%d passed, %d failed" % (len(results) - failed, failed))
    return 1 if failed else 0


class Drive:
    """A temporary directory that becomes drive C: of one DOSBox run."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="kit-dosbox-")

    def put(self, name, data):
        full = os.path.join(self.path, name)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        mode = "wb" if isinstance(data, bytes) else "w"
        with open(full, mode) as f:
            f.write(data)

    def copy(self, source, name):
        full = os.path.join(self.path, name)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        shutil.copyfile(source, full)

    def read(self, name):
        """The bytes of a file DOS wrote, or None; DOS names are upper case."""
        full = os.path.join(self.path, name)
        for candidate in (full, full.upper(), full.lower()):
            if os.path.exists(candidate):
                with open(candidate, "rb") as f:
                    return f.read()
        return None

    def run(self, batch_lines, timeout=300):
        """Runs the batch lines (DOS commands) and waits for DOSBox to end.
        Returns False when it had to be stopped after `timeout` seconds."""
        self.put("RUN.BAT", "\r\n".join(batch_lines) + "\r\n")
        conf = os.path.join(self.path, "..", os.path.basename(self.path) + ".conf")
        with open(conf, "w") as f:
            f.write(CONF.format(drive=self.path))
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        env["HOME"] = self.path + ".home"
        os.makedirs(env["HOME"], exist_ok=True)
        try:
            subprocess.run(["dosbox", "-conf", conf, "-noconsole", "-exit"], env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=timeout, check=False)
            return True
        except subprocess.TimeoutExpired:
            return False
        finally:
            os.remove(conf)
            shutil.rmtree(env["HOME"], ignore_errors=True)

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)
