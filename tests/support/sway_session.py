"""A headless sway for vrway's tests and benchmark, run as an unprivileged
user (sway refuses root) in a private directory made for it, with a window
that logs the keys it gets (wayland_key_log) and keys pressed through
wtype, a virtual keyboard whose keys sway's bindings see as a user's."""
import os
import shutil
import subprocess
import tempfile
import time

from x_session import Lines, wait_for


def need_tools(*tools):
    """Raises naming each tool that is not installed."""
    missing = [t for t in tools if shutil.which(t) is None]
    if missing:
        raise AssertionError(", ".join(missing) + " is not installed "
                             "(scripts/install-deps.sh test installs it)")


def need_files(*paths):
    """Raises naming each built program that is missing."""
    missing = [p for p in paths if not os.access(p, os.X_OK)]
    if missing:
        raise AssertionError(", ".join(missing) + " is not built (vrway needs "
                             "libwayland-dev, libxkbcommon-dev and wayland-scanner)")


class Sway:
    """sway on the headless backend. As root, it and everything started
    through run() runs as `uid` (a user of the test's choosing, not
    necessarily in /etc/passwd); the directory holds the runtime directory,
    the configuration (with `config` in it, and `files`, name: text, beside
    it) and the logs. The directory is also $HOME."""

    def __init__(self, config="", uid=None, files=None):
        need_tools("sway", "wtype", "setpriv")
        self.uid = uid if uid is not None else 40000 + os.getpid() % 20000
        self.dir = tempfile.mkdtemp(prefix="vrway-test-")
        os.chmod(self.dir, 0o755)
        self.runtime = os.path.join(self.dir, "run")
        os.mkdir(self.runtime, 0o700)
        self.config = os.path.join(self.dir, "config")
        written = [self.config]
        with open(self.config, "w") as f:
            f.write(config)
        for name, text in (files or {}).items():
            written.append(os.path.join(self.dir, name))
            with open(written[-1], "w") as f:
                f.write(text)
        if os.geteuid() == 0:
            for path in (self.dir, self.runtime, *written):
                os.chown(path, self.uid, self.uid)
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("WAYLAND_DISPLAY", "SWAYSOCK", "DISPLAY", "VR_SOCKET")}
        self.env.update(XDG_RUNTIME_DIR=self.runtime, HOME=self.dir, LANG="C.UTF-8",
                        WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1",
                        WLR_RENDERER="pixman", VR_SOCKET=os.path.join(self.runtime, "vr.sock"))
        self.log = open(os.path.join(self.dir, "sway.log"), "wb")
        self.process = self.popen(["sway", "-c", self.config], stdout=self.log, stderr=self.log)
        wait_for(self._ready, 20, "sway's sockets")

    def _ready(self):
        if self.process.poll() is not None:
            raise AssertionError("sway ended at start:\n" + self.log_text())
        names = os.listdir(self.runtime)
        ipc = [n for n in names if n.startswith("sway-ipc.") and n.endswith(".sock")]
        wayland = [n for n in names if n.startswith("wayland-") and not n.endswith(".lock")]
        if not ipc or not wayland:
            return False
        self.env.update(SWAYSOCK=os.path.join(self.runtime, ipc[0]), WAYLAND_DISPLAY=wayland[0])
        return True

    def log_text(self):
        with open(os.path.join(self.dir, "sway.log"), "rb") as f:
            return f.read().decode(errors="replace")[-3000:]

    def command(self, args):
        """`args` run as the session's user."""
        if os.geteuid() != 0:
            return list(args)
        return ["setpriv", f"--reuid={self.uid}", f"--regid={self.uid}", "--clear-groups",
                *args]

    def popen(self, args, env=None, **kwargs):
        return subprocess.Popen(self.command(args), env=env or self.env, **kwargs)

    def run(self, args, env=None, **kwargs):
        kwargs.setdefault("capture_output", True)
        kwargs.setdefault("timeout", 30)
        return subprocess.run(self.command(args), env=env or self.env, **kwargs)

    def press(self, *wtype_args):
        """Keys through wtype's new keyboard, given 150 ms to be seen first."""
        result = self.run(["wtype", "-s", "150", *wtype_args])
        assert result.returncode == 0, result.stderr.decode(errors="replace")

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()
        shutil.rmtree(self.dir, ignore_errors=True)


class KeyLog:
    """The key-logging window, in focus: the keys it got, as (microseconds,
    modifier mask, text) per press."""

    def __init__(self, sway, program):
        self.process = sway.popen([program], stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL)
        self.lines = Lines(self.process.stdout)
        wait_for(lambda: "mapped" in self.lines.snapshot(), 20, "the key log's window")
        self.seen = 0
        self.parsed = []
        self.lines_read = 0

    def presses(self):
        """Every press so far; the lines are read once each."""
        with self.lines.lock:
            lines = self.lines.lines[self.lines_read:]
        self.lines_read += len(lines)
        for line in lines:
            if line.startswith("key "):
                _, at, mods, text = line.split(" ", 3)
                self.parsed.append((int(at), int(mods), text))
        return self.parsed

    def take(self, count, seconds=10):
        """The next `count` presses after those taken before (waits for them)."""
        wait_for(lambda: len(self.presses()) >= self.seen + count, seconds,
                 f"{count} keys in the key log (got {self.presses()[self.seen:]})")
        got = self.presses()[self.seen:self.seen + count]
        self.seen += count
        return got

    def text(self, count, seconds=10):
        return "".join(t for _, _, t in self.take(count, seconds))

    def quiet(self, seconds=0.3):
        """The presses that come within `seconds` beyond those taken (all taken)."""
        time.sleep(seconds)
        got = self.presses()[self.seen:]
        self.seen += len(got)
        return got

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait(timeout=10)
        self.process.stdout.close()
