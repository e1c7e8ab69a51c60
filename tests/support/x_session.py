"""A private X display (Xvfb on a display number of its own), the key
logger in focus on it, and vrx, for the tests and the benchmark."""
import os
import subprocess
import threading
import time


def wait_for(predicate, seconds=30, what="condition"):
    """Waits until `predicate()` is true; raises after `seconds`."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if predicate():
            return
        time.sleep(0.01)
    raise AssertionError(f"timed out waiting for {what}")


class Lines:
    """The lines a process writes to one of its pipes, gathered as they come."""

    def __init__(self, stream):
        self.lines = []
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self.thread.start()

    def _read(self, stream):
        for raw in iter(stream.readline, b""):
            with self.lock:
                self.lines.append(raw.decode(errors="replace").rstrip("\n"))

    def snapshot(self):
        with self.lock:
            return list(self.lines)


class Xvfb:
    """Xvfb on the first free display number, which it reports itself."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0",
             "320x240x24"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as reader:
            while not number.endswith(b"\n"):
                chunk = reader.read(1)
                if not chunk:
                    raise AssertionError("Xvfb did not start")
                number += chunk
        self.display = ":" + number.decode().strip()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait(timeout=30)


class KeyLogger:
    """The test client: its presses as (keysym, state, text) and its
    keyboard mapping changes, in order."""

    def __init__(self, program, env):
        self.process = subprocess.Popen([program], env=env, stdout=subprocess.PIPE)
        self.out = Lines(self.process.stdout)
        wait_for(lambda: "ready" in self.out.snapshot(), what="the key logger's focus")

    def events(self):
        return [line for line in self.out.snapshot() if line != "ready"]

    def presses(self):
        """(keysym, state) of every press but those of modifier keys."""
        result = []
        for line in self.events():
            if line.startswith("press "):
                _, sym, state, _ = line.split(" ")
                sym = int(sym, 16)
                if not (0xFFE1 <= sym <= 0xFFEE or sym in (0xFE03, 0xFF7E, 0xFF7F)):
                    result.append((sym, int(state, 16)))
        return result

    def keysyms(self):
        return [sym for sym, _ in self.presses()]

    def mappings(self):
        return sum(1 for line in self.events() if line.startswith("mapping"))

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(timeout=30)


def keysym_of(char):
    """The keysym an application reads for `char`."""
    special = {"\r": 0xFF0D, "\t": 0xFF09}
    if char in special:
        return special[char]
    code = ord(char)
    return code if code < 0x100 else 0x01000000 | code


HOLD_KEY = r"""
import ctypes, ctypes.util, sys, time
x = ctypes.CDLL(ctypes.util.find_library("X11"))
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XStringToKeysym.restype = ctypes.c_ulong
display = ctypes.c_void_p(x.XOpenDisplay(None))
code = x.XKeysymToKeycode(display, ctypes.c_ulong(x.XStringToKeysym(sys.argv[1].encode())))
x.XGrabKey(display, code, int(sys.argv[2]), ctypes.c_ulong(x.XDefaultRootWindow(display)),
           1, 1, 1)
x.XSync(display, 0)
print("held", flush=True)
time.sleep(3600)
"""


class KeyHolder:
    """Another X client that holds a passive grab of one key and modifiers,
    as a window manager holds Alt+F4."""

    def __init__(self, env, keysym, modifiers):
        self.process = subprocess.Popen(
            ["python3", "-c", HOLD_KEY, keysym, str(modifiers)], env=env, stdout=subprocess.PIPE)
        self.out = Lines(self.process.stdout)
        wait_for(lambda: "held" in self.out.snapshot(), what=f"a grab of {keysym}")

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(timeout=30)
