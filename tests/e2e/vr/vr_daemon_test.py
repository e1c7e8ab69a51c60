#!/usr/bin/env python3
"""The vr daemon from outside: its command line, the socket's place and
modes, the request frames, whom it serves, and how it ends.
usage: vr_daemon_test.py VR [VORN]"""
import contextlib
import fcntl
import glob
import os
import pwd
import re
import shutil
import signal
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from vr_daemon import ANSWER, SIGNATURE, call, connect, env_with, frame, receive_exactly  # noqa: E402
import vr_daemon  # noqa: E402

VR = os.path.abspath(sys.argv[1])
VORN = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else None


def sanitized(program):
    """Was `program` built with AddressSanitizer?"""
    with open(program, "rb") as f:
        return b"__asan_init" in f.read()


def closed_by_peer(conn):
    try:
        return conn.recv(1) == b""
    except ConnectionResetError:
        return True


def wait_for(predicate, seconds=5):
    end = time.time() + seconds
    while time.time() < end:
        if predicate():
            return True
        time.sleep(0.01)
    return predicate()


def start_daemon(test, *options, user=None):
    """`vr -f` on a private socket, as `user` when one is given."""
    return vr_daemon.Daemon(test, VR, *options, user=user)


def run_vr(*args, **env):
    return subprocess.run([VR, *args], env=env_with(**env), capture_output=True, text=True,
                          timeout=10)


@contextlib.contextmanager
def private_dir():
    """A temporary directory; every vr still running on a socket in it is
    uninstalled before the directory goes, whatever the test did."""
    d = tempfile.mkdtemp()
    try:
        yield d
    finally:
        for lock in glob.glob(os.path.join(d, "**", "*.lock"), recursive=True):
            run_vr("-u", VR_SOCKET=lock[: -len(".lock")])
        subprocess.run(["rm", "-rf", d])


class CommandLine(unittest.TestCase):
    def test_bad_command_lines_are_usage_errors(self):
        cases = [
            ["-s", "0"], ["-s", "65535"], ["-s", "100000"], ["-s", "12x"], ["-s", "-5"],
            ["-s", ""], ["-s"], ["-x"], ["extra"], ["-u", "-s", "10"], ["-u", "-f"],
            ["-l"], ["-u", "-l", "x.mac"], ["--size"],
        ]
        with private_dir() as d:
            for args in cases:
                with self.subTest(args=args):
                    result = run_vr(*args, VR_SOCKET=os.path.join(d, "vr.sock"))
                    self.assertEqual(result.returncode, 2)
                    self.assertEqual(result.stderr.splitlines()[1:],
                                     ["Try 'vr --help' for more information."])
                    self.assertFalse(os.path.exists(os.path.join(d, "vr.sock")))

    def test_help_and_version(self):
        for word, first in [("--help", "usage: vr [-f] [-s SIZE] [-l FILE]"),
                            ("--version", "vr (vorn kit) ")]:
            with self.subTest(word):
                result = run_vr(word, "-u")
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                self.assertTrue(result.stdout.startswith(first), result.stdout)

    def test_table_size_is_answered_as_given(self):
        for size, expected in [([], 4096), (["-s", "1"], 1), (["-s", "65534"], 65534),
                               (["-s", "1000"], 1000)]:
            with self.subTest(size=size):
                daemon = start_daemon(self, *size)
                self.assertIn(f"table size {expected} bytes", daemon.first_line)
                with connect(daemon.path) as conn:
                    self.assertEqual(call(conn, 0x87)[0], SIGNATURE)
                    self.assertEqual(call(conn, 0x86)[0], expected)
                daemon.stop()


class SocketPlace(unittest.TestCase):
    def test_socket_and_directory_modes(self):
        daemon = start_daemon(self)
        self.assertEqual(stat.S_IMODE(os.stat(daemon.dir).st_mode), 0o700)
        mode = os.stat(daemon.path).st_mode
        self.assertTrue(stat.S_ISSOCK(mode))
        self.assertEqual(stat.S_IMODE(mode), 0o600)

    def test_runtime_directory_is_used_when_no_socket_is_named(self):
        with private_dir() as runtime:
            result = run_vr(XDG_RUNTIME_DIR=runtime)
            self.assertEqual(result.returncode, 0, result.stderr)
            path = os.path.join(runtime, "vr.sock")
            self.assertEqual(result.stdout, f"VR installed, table size 4096 bytes, socket {path}\n")
            with connect(path) as conn:
                self.assertEqual(call(conn, 0x87)[0], SIGNATURE)
            self.assertEqual(run_vr("-u", XDG_RUNTIME_DIR=runtime).returncode, 0)

    def test_missing_directory_is_created_private(self):
        with private_dir() as parent:
            path = os.path.join(parent, "fresh", "vr.sock")
            self.assertEqual(run_vr(VR_SOCKET=path).returncode, 0)
            self.assertEqual(stat.S_IMODE(os.stat(os.path.dirname(path)).st_mode), 0o700)

    def test_socket_paths_longer_than_a_socket_address(self):
        # The socket is reached through its directory, so only its own name
        # has to fit in a socket address; a name that does not fit is
        # refused before anything is made.
        with private_dir() as parent:
            deep = os.path.join(parent, *["d" * 60] * 3)
            os.makedirs(deep, mode=0o700)
            path = os.path.join(deep, "vr.sock")
            self.assertEqual(run_vr("-s", "321", VR_SOCKET=path).returncode, 0)
            result = subprocess.run([VORN], env=env_with(VR_SOCKET=path), capture_output=True,
                                    timeout=10) if VORN else None
            if result is not None:
                self.assertIn(b"VORN macro table size =   321 bytes", result.stdout)
            self.assertEqual(run_vr("-u", VR_SOCKET=path).returncode, 0)
            too_long = os.path.join(parent, "n" * 120)
            result = run_vr(VR_SOCKET=too_long)
            self.assertEqual(result.returncode, 1)
            self.assertIn("a socket's name must have 1 to 107 characters", result.stderr)
            self.assertEqual(sorted(os.listdir(parent)), ["d" * 60])

    def test_every_name_vr_takes_its_clients_reach(self):
        # Up to the longest name vr takes, in a directory whose path alone
        # fills a socket address, vorn, vr --off and vr -u all reach it; one
        # more character and vr refuses to start.
        longest = 107
        with private_dir() as parent:
            deep = os.path.join(parent, *["d" * 60] * 2)
            os.makedirs(deep, mode=0o700)
            for length in (91, 92, longest):
                with self.subTest(length=length):
                    path = os.path.join(deep, "s" * (length - 5) + ".sock")
                    self.assertEqual(run_vr("-s", "321", VR_SOCKET=path).returncode, 0)
                    result = subprocess.run([VORN], env=env_with(VR_SOCKET=path),
                                            capture_output=True, timeout=10)
                    self.assertIn(b"VORN macro table size =   321 bytes", result.stdout)
                    self.assertEqual(result.stderr, b"")
                    self.assertEqual(run_vr("--off", VR_SOCKET=path).returncode, 0)
                    result = run_vr("-u", VR_SOCKET=path)
                    self.assertEqual((result.returncode, result.stderr), (0, ""))
                    self.assertFalse(os.path.exists(path))
            path = os.path.join(deep, "s" * (longest + 1 - 5) + ".sock")
            result = run_vr(VR_SOCKET=path)
            self.assertEqual(result.returncode, 1)
            self.assertEqual(result.stderr, f"vr: refusing {path}: a socket's name must have "
                                            f"1 to {longest} characters\n")
            self.assertFalse(os.path.exists(path + ".lock"))

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare"),
                         "needs root and unshare to hide /proc from vr")
    @unittest.skipIf(sanitized(VR), "the sanitizers' runtime cannot start without /proc")
    def test_without_proc_the_whole_path_must_fit(self):
        # Without /proc the clients connect by the whole path, so vr takes
        # only a path that fits in a socket address, and vorn reaches it.
        with private_dir() as parent:
            fits = os.path.join(parent, "f" * (107 - len(parent) - 1))
            too_long = fits + "x"
            script = ('mount -t tmpfs none /proc && "$1" -s 222 && "$2" && "$1" -u && '
                      'VR_SOCKET="$3" "$1"; echo "rc=$?"')
            result = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c",
                                     script, "sh", VR, VORN, too_long],
                                    env=env_with(VR_SOCKET=fits), capture_output=True,
                                    text=True, timeout=20)
            self.assertIn("VORN macro table size =   222 bytes", result.stdout)
            self.assertTrue(result.stdout.endswith("rc=1\n"), result.stdout + result.stderr)
            self.assertIn(f"vr: refusing {too_long}: without /proc the whole path of a socket "
                          f"must have at most 107 characters\n", result.stderr)

    def test_unsafe_directories_are_refused(self):
        nobody = pwd.getpwnam("nobody")
        cases = [
            ("open to others", 0o755, None, "open to group or others"),
            ("open to the group", 0o770, None, "open to group or others"),
            ("sticky and open to all", 0o1777, None, "open to group or others"),
        ]
        if os.geteuid() == 0:  # only root can give a directory away
            cases.append(("another user's", 0o700, nobody, "not owned by you"))
        for what, mode, owner, message in cases:
            with self.subTest(what), private_dir() as parent:
                d = os.path.join(parent, "d")
                os.mkdir(d)
                os.chmod(d, mode)
                if owner is not None:
                    os.chown(d, owner.pw_uid, owner.pw_gid)
                for args in ([], ["-f"], ["-u"]):
                    result = run_vr(*args, VR_SOCKET=os.path.join(d, "vr.sock"))
                    self.assertEqual(result.returncode, 1, args)
                    self.assertIn(message, result.stderr)
                    self.assertEqual(os.listdir(d), [])


class LoadAtStart(unittest.TestCase):
    def test_a_macro_file_is_loaded_before_serving(self):
        with private_dir() as d:
            with open(os.path.join(d, "keys.mac"), "w") as f:
                f.write('<F1> = "dir\\r"\n<ALT A> = "abc"\n')
            daemon = vr_daemon.Daemon(self, VR, "-s", "100", "-l", os.path.join(d, "keys.mac"))
            self.assertEqual(daemon.process.stdout.readline().decode(),
                             f"VR loaded {d}/keys.mac, 17 of 100 bytes in use\n")
            with connect(daemon.path) as conn:
                trigger, text = call(conn, 0x85, 0)
                self.assertEqual((trigger, text[:5]), (0x3B00, b"dir\r\0"))
                self.assertEqual(call(conn, 0x88, 0x1E00)[1][:4], b"abc\0")

    def test_a_bad_file_starts_nothing(self):
        cases = [
            ("missing", None, [], "Error opening macro file"),
            ("syntax error", '<F1> = "a"\n<F2> "b"\n', [],
             "Macro definition error in line 1\nCaused by load source line 44\n"),
            ("too big for the table", '<F1> = "' + "x" * 20 + '"\n', ["-s", "10"],
             "VORN error in line 0"),
        ]
        for what, content, options, message in cases:
            for mode in ([], ["-f"]):
                with self.subTest(what, mode=mode), private_dir() as d:
                    mac = os.path.join(d, "bad.mac")
                    if content is not None:
                        with open(mac, "w") as f:
                            f.write(content)
                    run = os.path.join(d, "run")
                    result = run_vr(*mode, *options, "-l", mac,
                                    VR_SOCKET=os.path.join(run, "vr.sock"))
                    self.assertEqual((result.returncode, result.stdout), (1, ""))
                    self.assertIn(message, result.stderr)
                    self.assertTrue(result.stderr.endswith(
                        f"vr: macro file {mac} not loaded; vr not started\n"), result.stderr)
                    self.assertFalse(os.path.exists(run))


class Messages(unittest.TestCase):
    def test_the_foreground_vr_says_why_it_ends_on_standard_error(self):
        cases = [("signal", lambda d: d.process.send_signal(signal.SIGTERM),
                  "vr: ended on signal 15\n"),
                 ("vr -u", lambda d: run_vr("-u", VR_SOCKET=d.path),
                  "vr: ended at the request of vr -u\n"),
                 ("socket removed", lambda d: os.unlink(d.path),
                  "was removed or replaced; nobody can reach this vr any more, so it ends\n")]
        for what, end, message in cases:
            with self.subTest(what):
                daemon = start_daemon(self)
                end(daemon)
                self.assertEqual(daemon.process.wait(10), 0)
                err = daemon.process.stderr.read().decode()
                self.assertTrue(err.endswith(message), err)
                self.assertEqual(len(err.splitlines()), 1, err)

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare"),
                         "needs root and unshare to give vr a /dev/log of the test's own")
    def test_the_background_vr_says_it_to_syslog(self):
        # A mount namespace in which /dev holds a null device and the log
        # socket of this test, so that vr's syslog() reaches the test.
        with private_dir() as d:
            dev = os.path.join(d, "dev")
            os.mkdir(dev)
            open(os.path.join(dev, "null"), "w").close()
            log = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
            log.bind(os.path.join(dev, "log"))
            log.settimeout(10)
            path = os.path.join(d, "run", "vr.sock")
            script = (f"mount --bind /dev/null {dev}/null && mount --bind {dev} /dev && "
                      f"exec {VR} -s 123")
            result = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c",
                                     script], env=env_with(VR_SOCKET=path),
                                    capture_output=True, text=True, timeout=10)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(result.stderr, "")
            first = log.recv(4096).decode()
            self.assertRegex(first, r"^<14>.*vr\[\d+\]: installed, table size 123 bytes, "
                                    + re.escape(f"socket {path}") + "$")
            self.assertEqual(run_vr("-u", VR_SOCKET=path).returncode, 0)
            self.assertRegex(log.recv(4096).decode(),
                             r"^<14>.*vr\[\d+\]: ended at the request of vr -u$")
            log.close()


class Lifetime(unittest.TestCase):
    def test_second_vr_is_refused_while_one_answers(self):
        daemon = start_daemon(self, "-s", "100")
        for args in ([], ["-f"], ["-s", "200"]):
            with self.subTest(args=args):
                result = run_vr(*args, VR_SOCKET=daemon.path)
                self.assertEqual(result.returncode, 1)
                self.assertIn("already installed", result.stderr)
        with connect(daemon.path) as conn:
            self.assertEqual(call(conn, 0x86)[0], 100)

    def test_background_install_and_uninstall(self):
        with private_dir() as d:
            path = os.path.join(d, "vr.sock")
            start = time.time()
            result = run_vr("-s", "300", VR_SOCKET=path)
            self.assertLess(time.time() - start, 5)
            self.assertEqual(result.returncode, 0)
            self.assertEqual(result.stdout, f"VR installed, table size 300 bytes, socket {path}\n")
            with connect(path) as conn:
                self.assertEqual(call(conn, 0x83, 0x3B00, b"kept\0")[0], 0)
            # The table lives on between clients.
            with connect(path) as conn:
                self.assertEqual(call(conn, 0x85, 0)[0], 0x3B00)
            result = run_vr("-u", VR_SOCKET=path)
            self.assertEqual((result.returncode, result.stdout),
                             (0, f"VR uninstalled, socket {path}\n"))
            self.assertFalse(os.path.exists(path))
            for gone in (path, os.path.join(d, "no such directory", "vr.sock")):
                result = run_vr("-u", VR_SOCKET=gone)
                self.assertEqual(result.returncode, 1)
                self.assertIn("not installed", result.stderr)
            # And it can be installed again.
            self.assertEqual(run_vr(VR_SOCKET=path).returncode, 0)
            self.assertEqual(run_vr("-u", VR_SOCKET=path).returncode, 0)

    def test_the_place_is_free_once_vr_u_returns(self):
        # vr -u takes the closed connection as the end; a daemon that let its
        # lock go only on exit refused the vr started next, now and then.
        with private_dir() as d:
            path = os.path.join(d, "vr.sock")
            for cycle in range(40):
                self.assertEqual(run_vr(VR_SOCKET=path).returncode, 0, f"cycle {cycle}")
                self.assertEqual(run_vr("-u", VR_SOCKET=path).returncode, 0, f"cycle {cycle}")
                with open(path + ".lock", "rb") as lock:
                    try:
                        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
                    except BlockingIOError:
                        self.fail(f"cycle {cycle}: the lock is still held after vr -u")

    def test_signals_remove_the_socket(self):
        for signal_number in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=signal_number):
                daemon = start_daemon(self)
                with connect(daemon.path):
                    daemon.process.send_signal(signal_number)
                    self.assertEqual(daemon.process.wait(5), 0)
                self.assertFalse(os.path.exists(daemon.path))
                self.assertEqual(run_vr("-u", VR_SOCKET=daemon.path).returncode, 1)

    def test_daemon_ends_when_its_socket_is_taken_away(self):
        def remove(path):
            os.unlink(path)

        def replace(path):
            os.unlink(path)
            with open(path, "w") as f:
                f.write("someone else's")

        for what, take_away, left in [("removed", remove, False), ("replaced", replace, True)]:
            with self.subTest(what):
                daemon = start_daemon(self)
                take_away(daemon.path)
                self.assertEqual(daemon.process.wait(10), 0)
                # What stands there now is not the daemon's to remove.
                self.assertEqual(os.path.exists(daemon.path), left)
                daemon.stop()

    def test_a_changed_mode_or_time_is_no_reason_to_end(self):
        # vr looks at its socket every 2 s: it outlives two looks after
        # the socket's mode, times and owner were set again (all of which
        # give it a new change time), then still answers and ends on vr -u.
        daemon = start_daemon(self)
        os.chmod(daemon.path, 0o600)
        os.utime(daemon.path)
        os.chown(daemon.path, os.geteuid(), os.getegid())
        self.assertFalse(wait_for(lambda: daemon.process.poll() is not None, seconds=5))
        self.assertTrue(daemon.answers())
        self.assertEqual(run_vr("-u", VR_SOCKET=daemon.path).returncode, 0)
        self.assertEqual(daemon.process.wait(10), 0)
        self.assertFalse(os.path.exists(daemon.path))

    def test_a_vr_whose_directory_was_renamed_ends_and_says_why(self):
        daemon = start_daemon(self)
        moved = daemon.dir + ".moved"
        self.addCleanup(shutil.rmtree, moved, True)
        os.rename(daemon.dir, moved)
        self.assertEqual(daemon.process.wait(10), 0)
        err = daemon.process.stderr.read().decode()
        self.assertEqual(err, f"vr: directory {daemon.dir} was renamed or removed; nobody can "
                              "reach this vr any more, so it ends\n")
        # Its socket went with it; the lock file is left, as always.
        self.assertEqual(os.listdir(moved), ["vr.sock.lock"])

    def test_stale_socket_is_replaced(self):
        with private_dir() as d:
            path = os.path.join(d, "vr.sock")
            stale = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            stale.bind(path)
            stale.close()
            self.assertEqual(run_vr(VR_SOCKET=path).returncode, 0)
            with connect(path) as conn:
                self.assertEqual(call(conn, 0x87)[0], SIGNATURE)
            self.assertEqual(run_vr("-u", VR_SOCKET=path).returncode, 0)


class Frames(unittest.TestCase):
    def test_bad_frames_close_only_their_own_connection(self):
        daemon = start_daemon(self, "-s", "500")
        cases = [
            ("unknown function", frame(0x10), False),
            ("function 8Dh", frame(0x8D), False),
            ("function 7Fh", frame(0x7F), False),
            ("short frame, then end of stream", frame(0x87)[:100], True),
            ("one byte, then end of stream", b"\x87", True),
        ]
        with connect(daemon.path) as bystander:
            self.assertEqual(call(bystander, 0x83, 0x3B00, b"abc\0")[0], 0)
            for what, data, half_close in cases:
                with self.subTest(what), connect(daemon.path) as conn:
                    conn.sendall(data)
                    if half_close:
                        conn.shutdown(socket.SHUT_WR)
                    self.assertTrue(closed_by_peer(conn))
                    self.assertEqual(call(bystander, 0x85, 0)[0], 0x3B00)
            self.assertEqual(call(bystander, 0x85, 1)[0], 0xFFFE)

    def test_frames_split_and_joined_are_answered(self):
        daemon = start_daemon(self)
        with connect(daemon.path) as conn:
            # One request in three pieces.
            request = frame(0x83, 0x3C00, b"split\0")
            for piece in (request[:1], request[1:2], request[2:]):
                conn.sendall(piece)
                time.sleep(0.02)
            self.assertEqual(struct.unpack("<H", receive_exactly(conn, ANSWER)[:2])[0], 0)
            # Three requests in one piece.
            conn.sendall(frame(0x87) + frame(0x85, 0) + frame(0x85, 1))
            answers = receive_exactly(conn, 3 * ANSWER)
            self.assertEqual([struct.unpack("<H", answers[i * ANSWER:i * ANSWER + 2])[0]
                              for i in range(3)], [SIGNATURE, 0x3C00, 0xFFFE])
            self.assertEqual(answers[ANSWER + 2:ANSWER + 8], b"split\0")

    def test_many_clients_at_once(self):
        daemon = start_daemon(self, "-s", "65534")
        clients = [connect(daemon.path) for _ in range(100)]
        try:
            for n, conn in enumerate(clients):
                conn.sendall(frame(0x83, 0x0100 + n, b"client %d\0" % n))
            for conn in clients:
                self.assertEqual(struct.unpack("<H", receive_exactly(conn, ANSWER)[:2])[0], 0)
            for n, conn in enumerate(reversed(clients)):
                trigger, text = call(conn, 0x85, n)
                self.assertEqual(trigger, 0x0100 + n)
                self.assertEqual(text.split(b"\0")[0], b"client %d" % n)
        finally:
            for conn in clients:
                conn.close()

    def test_fetch_buffer_comes_back_whole(self):
        daemon = start_daemon(self)
        with connect(daemon.path) as conn:
            text = b"\xff\x00" * 127 + b"z\0"
            self.assertEqual(call(conn, 0x83, 0x4400, text)[0], 0)
            trigger, buffer = call(conn, 0x85, 0, b"\x55" * 256)
            self.assertEqual((trigger, buffer), (0x4400, text))
            # What the table leaves alone comes back as it went.
            self.assertEqual(call(conn, 0x86, 0, b"\x55" * 256)[1], b"\x55" * 256)


class Lookup(unittest.TestCase):
    """Function 88h, a macro player's question: the text for this trigger, or
    why not, in one answer."""

    def test_lookup_answers(self):
        daemon = start_daemon(self)
        pairs = b"\xff\x48\xff\x00" * 63 + b"ab\0"  # scan-code pairs, 00h among them
        with connect(daemon.path) as conn:
            for trigger, text in [(0x3B00, b"dir\r\0"), (0x1E00, pairs), (0x4400, b"\0")]:
                self.assertEqual(call(conn, 0x83, trigger, text)[0], 0)
            # Garbage in the request buffer never comes back as text.
            garbage = b"\x55" * 256
            cases = [
                ("held", 0x3B00, (0, b"dir\r".ljust(256, b"\0"))),
                ("held, pairs up to the last byte", 0x1E00, (0, pairs.ljust(256, b"\0"))),
                ("held, empty text", 0x4400, (0, bytes(256))),
                ("not held", 0x3C00, (1, bytes(256))),
                ("FFFEh, never a trigger", 0xFFFE, (1, bytes(256))),
            ]
            for what, trigger, expected in cases:
                with self.subTest(what):
                    self.assertEqual(call(conn, 0x88, trigger, garbage), expected)
            # Switched off, every key is answered "off", held or not; on again,
            # the texts are back, and the table never changed.
            self.assertEqual(call(conn, 0x81)[0], 0)
            for trigger in (0x3B00, 0x3C00):
                self.assertEqual(call(conn, 0x88, trigger, garbage), (2, bytes(256)))
            self.assertEqual(call(conn, 0x82)[0], 0)
            self.assertEqual(call(conn, 0x88, 0x3B00)[0], 0)
            self.assertEqual(call(conn, 0x85, 2)[0], 0x4400)


class ExpansionSwitch(unittest.TestCase):
    def test_on_and_off_switch_the_running_vr(self):
        daemon = start_daemon(self)
        with connect(daemon.path) as conn:
            self.assertEqual(call(conn, 0x83, 0x3B00, b"x\0")[0], 0)
            for word, answer in [("off", 2), ("off", 2), ("on", 0), ("on", 0)]:
                with self.subTest(word):
                    result = run_vr(f"--{word}", VR_SOCKET=daemon.path)
                    self.assertEqual((result.returncode, result.stdout, result.stderr),
                                     (0, f"VR macro expansion switched {word}, socket "
                                         f"{daemon.path}\n", ""))
                    self.assertEqual(call(conn, 0x88, 0x3B00)[0], answer)

    def test_without_a_resident_they_say_so(self):
        with private_dir() as d:
            path = os.path.join(d, "vr.sock")
            for word in ("on", "off"):
                result = run_vr(f"--{word}", VR_SOCKET=path)
                self.assertEqual((result.returncode, result.stdout), (1, ""))
                self.assertIn(f"vr: not installed (socket {path})", result.stderr)
            self.assertEqual(os.listdir(d), [])

    def test_they_stand_alone(self):
        with private_dir() as d:
            for args in (["--on", "--off"], ["--on", "-u"], ["--off", "-f"], ["--on", "-s", "9"],
                         ["--o"], ["--on=1"]):
                with self.subTest(args=args):
                    result = run_vr(*args, VR_SOCKET=os.path.join(d, "vr.sock"))
                    self.assertEqual(result.returncode, 2)
                    self.assertIn("--help", result.stderr)


class Peers(unittest.TestCase):
    @unittest.skipUnless(os.geteuid() == 0, "needs root to run the daemon as another user")
    def test_only_the_daemons_own_user_is_served(self):
        nobody = pwd.getpwnam("nobody")
        daemon = start_daemon(self, user=nobody)
        with connect(daemon.path) as conn:  # root may open the directory, but is not served
            try:
                conn.sendall(frame(0x87))
            except (BrokenPipeError, ConnectionResetError):
                pass  # closed already: the answer that matters
            self.assertTrue(closed_by_peer(conn))
        served = subprocess.run(
            ["setpriv", f"--reuid={nobody.pw_uid}", f"--regid={nobody.pw_gid}", "--clear-groups",
             sys.executable, "-c",
             "import socket,sys;c=socket.socket(socket.AF_UNIX);c.connect(sys.argv[1]);"
             "c.sendall(bytes([0x87])+bytes(258));a=c.recv(258);print(a[0]|a[1]<<8)",
             daemon.path], capture_output=True, text=True, timeout=10)
        self.assertEqual(served.stdout.strip(), str(SIGNATURE), served.stderr)


@unittest.skipIf(VORN is None, "vorn not built")
class VornClient(unittest.TestCase):
    ABSENT = b"\nVR.COM has not been installed.\n"

    def run_vorn(self, path, *args):
        return subprocess.run([VORN, *args], env=env_with(VR_SOCKET=path), capture_output=True,
                              timeout=10)

    def test_no_daemon_to_reach_reads_as_absent(self):
        with private_dir() as d:
            stale = os.path.join(d, "stale.sock")
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            s.bind(stale)
            s.close()
            not_a_socket = os.path.join(d, "file")
            open(not_a_socket, "w").close()
            for what, path in [("nothing there", os.path.join(d, "none.sock")),
                               ("socket nobody listens on", stale),
                               ("plain file", not_a_socket),
                               ("path too long", "/tmp/" + "x" * 200)]:
                with self.subTest(what):
                    result = self.run_vorn(path)
                    self.assertEqual((result.returncode, result.stdout), (0, self.ABSENT))

    def test_each_call_is_one_round_trip(self):
        self.assertIsNotNone(shutil.which("strace"),
                             "strace is missing; scripts/install-deps.sh test installs it")
        # The round trips counted in vorn's own socket calls: every call is
        # one send and one receive; the installation check (87h) crosses
        # once per connection, however many wrappers make it.
        daemon = start_daemon(self, "-s", "1000")
        with open(os.path.join(daemon.dir, "three.mac"), "w") as f:
            f.write('<F1>="a"\n<F2>="b"\n<F3>="c"\n')
        # Load: 86h, 80h, 83h x3, then the listing's 86h and 85h x4, then
        # the record key (8Ch) to warn of. Listing alone: 86h, 86h, 85h x4.
        # Each run adds the one 87h.
        for what, args, calls in [("load", ["three.mac"], 2 + 3 + 1 + 4 + 1),
                                  ("listing", [], 2 + 4)]:
            with self.subTest(what):
                trace = os.path.join(daemon.dir, "trace")
                result = subprocess.run(
                    ["strace", "-f", "-qq", "-e", "trace=%network", "-o", trace, VORN, *args],
                    cwd=daemon.dir, capture_output=True, timeout=30,
                    # The leak checker of a sanitizer build cannot run under ptrace.
                    env=env_with(VR_SOCKET=daemon.path, ASAN_OPTIONS=os.environ.get(
                        "ASAN_OPTIONS", "") + ":detect_leaks=0"))
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(trace) as f:
                    names = [line.split()[1].split("(")[0] for line in f if "(" in line]
                sends = sum(name in ("sendto", "sendmsg", "write") for name in names)
                receives = sum(name in ("recvfrom", "recvmsg", "read") for name in names)
                self.assertEqual((sends, receives), (calls + 1, calls + 1), names)

    def test_a_listing_held_up_longer_than_vr_keeps_idle_connections_goes_on(self):
        # vorn's output fills its pipe and vorn waits; vr ends the idle
        # connection meanwhile. vorn makes a new one and lists on.
        daemon = vr_daemon.Daemon(self, VR, "-s", "65534", env={"VR_IDLE_TIMEOUT_MS": "200"})
        count = 6000
        with connect(daemon.path) as conn:
            for n in range(count):
                self.assertEqual(call(conn, 0x83, 0x0100 + n,
                                      b"0123\0")[0], 0)
        vorn = subprocess.Popen([VORN], env=env_with(VR_SOCKET=daemon.path),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        time.sleep(2.5)
        out, err = vorn.communicate(timeout=30)
        self.assertEqual((vorn.returncode, err), (0, b""))
        self.assertEqual(out.count(b' = "0123"\n'), count)

    def test_vorn_uses_the_runtime_directory_socket(self):
        with private_dir() as runtime:
            self.assertEqual(run_vr("-s", "777", XDG_RUNTIME_DIR=runtime).returncode, 0)
            result = subprocess.run([VORN], env=env_with(XDG_RUNTIME_DIR=runtime),
                                    capture_output=True, timeout=10)
            self.assertIn(b"VORN macro table size =   777 bytes", result.stdout)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
