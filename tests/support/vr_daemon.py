"""The vr daemon's frames and a private `vr -f` for the Python tests that
talk to it over its socket."""
import os
import socket
import struct
import subprocess
import tempfile

SIGNATURE = 0x5652
NO_RECORD = 0xFFFE
REQUEST = 1 + 2 + 256
ANSWER = 2 + 256


def frame(function, cx=0, text=b""):
    """One request: function byte, CX little-endian, text padded to 256 bytes."""
    return bytes([function]) + struct.pack("<H", cx) + text.ljust(256, b"\0")


def receive_exactly(conn, count):
    """Up to `count` bytes; fewer only when the peer ends the stream."""
    data = b""
    while len(data) < count:
        chunk = conn.recv(count - len(data))
        if not chunk:
            break
        data += chunk
    return data


def call(conn, function, cx=0, text=b""):
    """Sends one request and answers (AX, 256-byte text); asserts a whole answer."""
    conn.sendall(frame(function, cx, text))
    answer = receive_exactly(conn, ANSWER)
    assert len(answer) == ANSWER, "connection closed instead of an answer"
    return struct.unpack("<H", answer[:2])[0], answer[2:]


def connect(path):
    """A stream connection to the socket at `path`, with a 5 s time-out."""
    conn = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    conn.settimeout(5)
    conn.connect(path)
    return conn


def env_with(**values):
    """The environment without VR_SOCKET and XDG_RUNTIME_DIR, then `values` set."""
    env = {k: v for k, v in os.environ.items() if k not in ("VR_SOCKET", "XDG_RUNTIME_DIR")}
    env.update(values)
    return env


class Daemon:
    """`vr -f` on a socket in a fresh private directory, stopped at the test's
    clean-up; with `user`, run as that user; with `check_exit`, the stop
    asserts that vr ended with status 0; `env` adds environment variables."""

    def __init__(self, test, vr, *options, user=None, check_exit=False, env=None):
        self.dir = tempfile.mkdtemp(prefix="vr-test-")
        self.path = os.path.join(self.dir, "vr.sock")
        self.check_exit = check_exit
        command = [vr, "-f", *options]
        if user is not None:
            os.chown(self.dir, user.pw_uid, user.pw_gid)
            command = ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}",
                       "--clear-groups", *command]
        self.process = subprocess.Popen(command, env=env_with(VR_SOCKET=self.path, **(env or {})),
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        test.addCleanup(self.stop)
        self.first_line = self.process.stdout.readline().decode()
        test.assertTrue(self.first_line.startswith("VR installed"), self.first_line)

    def stop(self):
        """Ends vr if it still runs, waits for it and removes its directory."""
        # A daemon that had crashed, or that a sanitizer stopped, shows here.
        if self.process.poll() is None:
            self.process.terminate()
        _, err = self.process.communicate(timeout=10)
        subprocess.run(["rm", "-rf", self.dir])
        if self.check_exit:
            assert self.process.returncode == 0, err.decode(errors="replace")

    def answers(self):
        """True when a fresh connection gets the signature back."""
        with connect(self.path) as conn:
            return call(conn, 0x87)[0] == SIGNATURE
