#!/usr/bin/env python3
"""vr and its clients against another local user and against waits without
end. Run as root, the test acts as the victim `nobody` and the attacker
`daemon` through setpriv: a symbolic link swapped in for the socket's
directory, a fake resident, a file or FIFO at the socket's path, `vr -u`
near a foreign process, a stopping vr and its successor, a stopped vr,
hundreds of idle connections and a daemon short of descriptors.
usage: vr_trust_test.py VR VORN"""
import os
import pwd
import resource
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
from vr_daemon import SIGNATURE, call, connect, env_with, frame  # noqa: E402
from processes import alive  # noqa: E402
import vr_daemon  # noqa: E402

VR = os.path.abspath(sys.argv[1])
VORN = os.path.abspath(sys.argv[2])
ABSENT = b"\nVR.COM has not been installed.\n"
ROOT = os.geteuid() == 0

# A fake resident: listens at argv[1] (mode 0666), says "ready", then
# counts every byte anyone sends it; prints the count when told to stop.
FAKE = """
import os, signal, socket, sys
s = socket.socket(socket.AF_UNIX); s.bind(sys.argv[1]); os.chmod(sys.argv[1], 0o666)
s.listen(16); print("ready", flush=True)
got = 0
def done(*_):
    print(got, flush=True); sys.exit(0)
signal.signal(signal.SIGTERM, done)
while True:
    c, _ = s.accept(); c.settimeout(1)
    try:
        while True:
            data = c.recv(4096)
            if not data: break
            got += len(data)
    except OSError:
        pass
    c.close()
"""


def as_user(user):
    return ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}", "--clear-groups"]


def private_dir(test, owner, mode=0o700, parent=None):
    """A fresh directory of `owner` with `mode`, removed at the test's end."""
    d = tempfile.mkdtemp(prefix="vr-trust-", dir=parent)
    if parent is None:
        test.addCleanup(shutil.rmtree, d, True)
    os.chown(d, owner.pw_uid, owner.pw_gid)
    os.chmod(d, mode)
    return d


def snapshot(directory):
    """Every name in `directory` with its kind and content (or None)."""
    result = {}
    for name in sorted(os.listdir(directory)):
        info = os.lstat(os.path.join(directory, name))
        content = None
        if stat.S_ISREG(info.st_mode):
            with open(os.path.join(directory, name), "rb") as f:
                content = f.read()
        result[name] = (stat.S_IFMT(info.st_mode), info.st_uid, content)
    return result


@unittest.skipUnless(ROOT, "needs root to act as two other users")
class Attacks(unittest.TestCase):
    def setUp(self):
        self.victim = pwd.getpwnam("nobody")
        self.attacker = pwd.getpwnam("daemon")
        # Root's, open for passing through only, like a home directory.
        self.base = tempfile.mkdtemp(prefix="vr-trust-base-")
        os.chmod(self.base, 0o711)
        self.addCleanup(shutil.rmtree, self.base, True)

    def run_as(self, user, *args, cwd=None, **env):
        return subprocess.run([*as_user(user), *args], env=env_with(**env), cwd=cwd,
                              capture_output=True, timeout=30)

    def victim_files(self):
        """The victim's own directory, holding files an attacker would love to
        see overwritten."""
        target = private_dir(self, self.victim, parent=self.base)
        for name, content in [("vr.sock", b"the victim's notes\n"),
                              ("vr.sock.lock", b"the victim's lock\n")]:
            with open(os.path.join(target, name), "wb") as f:
                f.write(content)
            os.chown(os.path.join(target, name), self.victim.pw_uid, self.victim.pw_gid)
        return target

    def test_a_symbolic_link_for_the_directory_is_refused(self):
        target = self.victim_files()
        before = snapshot(target)
        link = os.path.join(self.base, "vr-link")
        os.symlink(target, link)
        path = os.path.join(link, "vr.sock")
        for args in ([VR], [VR, "-f"], [VR, "-u"], [VR, "--off"]):
            with self.subTest(args=args):
                result = self.run_as(self.victim, *args, VR_SOCKET=path)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(b"is a symbolic link", result.stderr)
        result = self.run_as(self.victim, VORN, VR_SOCKET=path)
        self.assertEqual((result.returncode, result.stdout), (0, ABSENT))
        self.assertEqual(result.stderr,
                         f"vorn: directory {link} is a symbolic link; not using it\n".encode())
        self.assertEqual(snapshot(target), before)

    def start_fake(self):
        """A fake resident of the attacker, listening in the attacker's own
        directory; gives its socket's path and the process."""
        home = private_dir(self, self.attacker, mode=0o755, parent=self.base)
        path = os.path.join(home, "vr.sock")
        fake = subprocess.Popen([*as_user(self.attacker), sys.executable, "-c", FAKE, path],
                                stdout=subprocess.PIPE)
        self.addCleanup(fake.kill)
        self.assertEqual(fake.stdout.readline(), b"ready\n")
        return path, fake

    def bytes_received(self, fake):
        fake.terminate()
        out, _ = fake.communicate(timeout=10)
        return int(out)

    def test_a_fake_resident_gets_nothing(self):
        victim_dir = private_dir(self, self.victim, parent=self.base)
        with open(os.path.join(victim_dir, "secret.mac"), "w") as f:
            f.write('<F1> = "my password\\r"\n')

        def in_attackers_directory(fake_path):
            return fake_path, f"directory {os.path.dirname(fake_path)} is not owned by you"

        def moved_into_victims_directory(fake_path):
            path = os.path.join(victim_dir, "vr.sock")
            os.rename(fake_path, path)
            return path, f"{path} is not owned by you"

        def given_to_the_victim(fake_path):
            path, _ = moved_into_victims_directory(fake_path)
            os.chown(path, self.victim.pw_uid, self.victim.pw_gid)
            return path, f"{path} is served by another user (uid {self.attacker.pw_uid})"

        for place in (in_attackers_directory, moved_into_victims_directory, given_to_the_victim):
            with self.subTest(place.__name__):
                fake_path, fake = self.start_fake()
                path, problem = place(fake_path)
                message = f"{problem}; not using it\n".encode()
                for args in (["secret.mac"], []):
                    result = self.run_as(self.victim, VORN, *args, cwd=victim_dir,
                                         VR_SOCKET=path)
                    self.assertEqual((result.returncode, result.stdout), (0, ABSENT))
                    self.assertEqual(result.stderr, b"vorn: " + message)
                for args in (["-u"], ["--on"]):
                    result = self.run_as(self.victim, VR, *args, VR_SOCKET=path)
                    self.assertEqual(result.returncode, 1)
                    self.assertIn(b"vr: " + message, result.stderr)
                self.assertEqual(self.bytes_received(fake), 0)
                if os.path.exists(os.path.join(victim_dir, "vr.sock")):
                    os.unlink(os.path.join(victim_dir, "vr.sock"))

    def test_what_stands_at_the_socket_path_is_left_alone(self):
        def regular_file(path):
            with open(path, "w") as f:
                f.write("not a socket")
            os.chown(path, self.victim.pw_uid, self.victim.pw_gid)

        def fifo(path):
            os.mkfifo(path)
            os.chown(path, self.victim.pw_uid, self.victim.pw_gid)

        def symlink_to_a_file(path):
            os.symlink("/etc/hostname", path)

        def another_users_socket(path):
            s = socket.socket(socket.AF_UNIX)
            s.bind(path)
            s.close()
            os.chown(path, self.attacker.pw_uid, self.attacker.pw_gid)

        def a_live_socket_of_the_victims(path):
            listener = subprocess.Popen(
                [*as_user(self.victim), sys.executable, "-c",
                 "import socket,sys,time;s=socket.socket(socket.AF_UNIX);s.bind(sys.argv[1]);"
                 "s.listen(1);print('ready',flush=True);time.sleep(60)", path],
                stdout=subprocess.PIPE)
            self.addCleanup(listener.kill)
            self.assertEqual(listener.stdout.readline(), b"ready\n")

        cases = [(regular_file, "is not a socket"), (fifo, "is not a socket"),
                 (symlink_to_a_file, "is not a socket"),
                 (another_users_socket, "is not owned by you"),
                 (a_live_socket_of_the_victims, "a process answers on it")]
        for make, message in cases:
            with self.subTest(make.__name__):
                victim_dir = private_dir(self, self.victim, parent=self.base)
                path = os.path.join(victim_dir, "vr.sock")
                make(path)
                before = snapshot(victim_dir)
                result = self.run_as(self.victim, VR, "-f", VR_SOCKET=path)
                self.assertEqual(result.returncode, 1)
                self.assertIn(message.encode(), result.stderr)
                # Nothing removed, nothing replaced, no lock file left behind.
                self.assertEqual(snapshot(victim_dir), before)

    def test_uninstall_signals_nothing_that_is_not_vr(self):
        victim_dir = private_dir(self, self.victim, parent=self.base)
        path = os.path.join(victim_dir, "vr.sock")
        # An unrelated process of the victim's holds the lock file and has
        # its number written in it, as an old vr would have.
        holder = subprocess.Popen(
            [*as_user(self.victim), sys.executable, "-c",
             "import fcntl,os,sys,time;f=open(sys.argv[1],'w');f.write(str(os.getpid()));"
             "f.flush();fcntl.flock(f,fcntl.LOCK_EX);print('ready',flush=True);time.sleep(60)",
             path + ".lock"], stdout=subprocess.PIPE)
        self.addCleanup(holder.kill)
        self.assertEqual(holder.stdout.readline(), b"ready\n")
        result = self.run_as(self.victim, VR, "-u", VR_SOCKET=path)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"not installed", result.stderr)
        # A process of the victim's that listens on the socket but is no vr.
        mute = subprocess.Popen(
            [*as_user(self.victim), sys.executable, "-c",
             "import socket,sys;s=socket.socket(socket.AF_UNIX);s.bind(sys.argv[1]);s.listen(1);"
             "print('ready',flush=True)\nwhile True:\n c,_=s.accept();c.recv(300);c.close()",
             path], stdout=subprocess.PIPE)
        self.addCleanup(mute.kill)
        self.assertEqual(mute.stdout.readline(), b"ready\n")
        result = self.run_as(self.victim, VR, "-u", VR_SOCKET=path)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"did not answer as vr does; nothing was ended", result.stderr)
        time.sleep(0.2)
        self.assertIsNone(holder.poll())
        self.assertIsNone(mute.poll())

    def test_a_squatted_socket_directory_is_named_with_the_way_out(self):
        # The attacker makes the default place, /tmp/vr-<uid>, first: as a
        # directory of theirs, or as a link to one. The victim, a user with
        # no other socket set, hears in one line whose it is and what to do,
        # and doing it works.
        uid = next(u for u in range(61000 + os.getpid() % 1000, 65000)
                   if not os.path.lexists(f"/tmp/vr-{u}"))
        squatted = f"/tmp/vr-{uid}"
        self.addCleanup(subprocess.run, ["rm", "-rf", squatted])
        attackers = private_dir(self, self.attacker, mode=0o755, parent=self.base)
        victim = ["setpriv", f"--reuid={uid}", f"--regid={uid}", "--clear-groups"]
        way_out = "; set XDG_RUNTIME_DIR or VR_SOCKET to put vr's socket elsewhere\n"
        cases = [
            ("directory", ["mkdir", "-m", "700", squatted], "is not owned by you but by"),
            ("link", ["ln", "-s", attackers, squatted], "is a symbolic link, owned by"),
        ]
        for what, make, problem in cases:
            with self.subTest(what):
                subprocess.run(["rm", "-rf", squatted], check=True)
                self.run_as(self.attacker, *make)
                for args in ([], ["-f"]):
                    result = subprocess.run([*victim, VR, *args], env=env_with(),
                                            capture_output=True, timeout=30)
                    self.assertEqual(result.returncode, 1)
                    self.assertEqual(result.stderr.decode(),
                                     f"vr: refusing directory {squatted}: it {problem} uid "
                                     f"{self.attacker.pw_uid}" + way_out)
        runtime = tempfile.mkdtemp(prefix="vr-trust-runtime-", dir=self.base)
        os.chown(runtime, uid, uid)
        env = env_with(XDG_RUNTIME_DIR=runtime)
        result = subprocess.run([*victim, VR, "-s", "777"], env=env, capture_output=True,
                                timeout=30)
        self.assertEqual(result.returncode, 0, result.stderr)
        listing = subprocess.run([*victim, VORN], env=env, capture_output=True, timeout=30)
        self.assertIn(b"VORN macro table size =   777 bytes", listing.stdout)
        self.assertEqual(subprocess.run([*victim, VR, "-u"], env=env, capture_output=True,
                                        timeout=30).returncode, 0)

    def test_a_stopping_vr_leaves_its_successors_socket(self):
        parent = private_dir(self, self.victim, parent=self.base)
        path = os.path.join(parent, "run", "vr.sock")
        env = env_with(VR_SOCKET=path)
        first = subprocess.Popen([*as_user(self.victim), VR, "-f"], env=env,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(first.kill)
        self.assertTrue(first.stdout.readline().startswith(b"VR installed"))
        shutil.rmtree(os.path.dirname(path))
        result = self.run_as(self.victim, VR, VR_SOCKET=path)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.addCleanup(self.run_as, self.victim, VR, "-u", VR_SOCKET=path)
        first.send_signal(signal.SIGTERM)
        self.assertEqual(first.wait(10), 0)
        self.assertTrue(stat.S_ISSOCK(os.lstat(path).st_mode))
        listing = self.run_as(self.victim, VORN, VR_SOCKET=path)
        self.assertIn(b"VORN macro table size =  4096 bytes", listing.stdout)


class BoundedWaits(unittest.TestCase):
    def test_a_stopped_vr_is_given_up_within_the_time_out(self):
        daemon = vr_daemon.Daemon(self, VR)
        daemon.process.send_signal(signal.SIGSTOP)
        self.addCleanup(daemon.process.send_signal, signal.SIGCONT)
        cases = [("VR_TIMEOUT_MS=700", {"VR_TIMEOUT_MS": "700"}, 700),
                 ("the default, 5 s", {}, 5000)]
        for what, env, ms in cases:
            with self.subTest(what):
                start = time.monotonic()
                result = subprocess.run([VORN], env=env_with(VR_SOCKET=daemon.path, **env),
                                        capture_output=True, timeout=30)
                took = time.monotonic() - start
                self.assertGreaterEqual(took, ms / 1000 * 0.9)
                self.assertLess(took, ms / 1000 + 2)
                self.assertEqual(result.stdout, ABSENT)
                self.assertEqual(result.stderr, b"vorn: the connection to vr was lost: "
                                                b"no answer within %d ms\n" % ms)

    def test_uninstalling_a_stopped_vr_queues_the_stop(self):
        # vr -u gives up within the time-out and says that its stop waits
        # for vr to resume; once resumed, vr ends. Both in the foreground and
        # in the background, where the process serving is the child.
        d = tempfile.mkdtemp(prefix="vr-trust-")
        self.addCleanup(shutil.rmtree, d, True)
        for foreground in (True, False):
            with self.subTest(foreground=foreground):
                path = os.path.join(d, f"vr{int(foreground)}.sock")
                env = env_with(VR_SOCKET=path, VR_TIMEOUT_MS="700")
                vr = subprocess.Popen([VR, "-f"] if foreground else [VR], env=env,
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
                self.addCleanup(vr.stdout.close)
                self.assertTrue(vr.stdout.readline().startswith(b"VR installed"))
                with connect(path) as conn:
                    pid = struct.unpack("3i", conn.getsockopt(socket.SOL_SOCKET,
                                                              socket.SO_PEERCRED, 12))[0]
                if foreground:
                    self.assertEqual(pid, vr.pid)
                else:
                    self.assertEqual(vr.wait(10), 0)
                    self.assertEqual(os.readlink(f"/proc/{pid}/exe"), VR)
                os.kill(pid, signal.SIGSTOP)
                self.addCleanup(lambda p=pid: alive(p) and os.kill(p, signal.SIGKILL))
                start = time.monotonic()
                result = subprocess.run([VR, "-u"], capture_output=True, timeout=30, env=env)
                self.assertLess(time.monotonic() - start, 3)
                self.assertEqual((result.returncode, result.stderr.decode()),
                                 (1, f"vr: the vr (pid {pid}) on socket {path} is stopped; the "
                                     f"stop is queued and takes effect when it resumes "
                                     f"(kill -CONT {pid})\n"))
                os.kill(pid, signal.SIGCONT)
                deadline = time.monotonic() + 10
                while alive(pid) and time.monotonic() < deadline:
                    time.sleep(0.02)
                self.assertFalse(alive(pid))
                if foreground:
                    self.assertEqual(vr.wait(10), 0)
                self.assertFalse(os.path.exists(path))

    def test_six_hundred_idle_connections_keep_nobody_out(self):
        daemon = vr_daemon.Daemon(self, VR, "-s", "1234")
        idle = []
        try:
            for _ in range(600):
                conn = socket.socket(socket.AF_UNIX)
                conn.settimeout(5)
                conn.connect(daemon.path)
                idle.append(conn)
            start = time.monotonic()
            result = subprocess.run([VORN], env=env_with(VR_SOCKET=daemon.path,
                                                         VR_TIMEOUT_MS="3000"),
                                    capture_output=True, timeout=30)
            self.assertLess(time.monotonic() - start, 3)
            self.assertEqual(result.returncode, 0)
            self.assertIn(b"VORN macro table size =  1234 bytes", result.stdout)
            self.assertEqual(result.stderr, b"")
        finally:
            for conn in idle:
                conn.close()

    def test_idle_connections_are_closed_and_busy_ones_kept(self):
        daemon = vr_daemon.Daemon(self, VR, env={"VR_IDLE_TIMEOUT_MS": "400"})
        with connect(daemon.path) as idle, connect(daemon.path) as busy:
            deadline = time.monotonic() + 1.5
            while time.monotonic() < deadline:
                self.assertEqual(call(busy, 0x87)[0], SIGNATURE)
                time.sleep(0.1)
            idle.settimeout(0.1)
            self.assertEqual(idle.recv(1), b"")

    def test_a_vr_short_of_descriptors_does_not_spin(self):
        # vr holds 7 descriptors of its own (standard ones, directory, lock,
        # listening socket, its socket file): one is left for a client at a
        # time.
        d = tempfile.mkdtemp(prefix="vr-trust-")
        self.addCleanup(shutil.rmtree, d, True)
        path = os.path.join(d, "vr.sock")
        vr = subprocess.Popen(
            [VR, "-f"], env=env_with(VR_SOCKET=path), stdout=subprocess.PIPE,
            preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (8, 8)))
        self.addCleanup(vr.wait, 10)
        self.addCleanup(vr.terminate)
        self.assertTrue(vr.stdout.readline().startswith(b"VR installed"))
        waiting = [connect(path) for _ in range(40)]
        self.addCleanup(lambda: [conn.close() for conn in waiting])

        def cpu_ticks():
            with open(f"/proc/{vr.pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return int(fields[11]) + int(fields[12])

        before = cpu_ticks()
        time.sleep(1.5)
        ticks = cpu_ticks() - before
        self.assertLess(ticks, 0.1 * os.sysconf("SC_CLK_TCK"), "vr spins")
        # And a new client still gets through.
        with connect(path) as conn:
            self.assertEqual(call(conn, 0x87)[0], SIGNATURE)

    def test_frames_answered_only_for_whole_requests_after_a_time_out(self):
        # A client that sends half a frame and falls silent is closed when
        # idle, and others are served meanwhile.
        daemon = vr_daemon.Daemon(self, VR, env={"VR_IDLE_TIMEOUT_MS": "300"})
        with connect(daemon.path) as half, connect(daemon.path) as other:
            half.sendall(frame(0x83, 0x3B00, b"x\0")[:50])
            self.assertEqual(call(other, 0x87)[0], SIGNATURE)
            time.sleep(0.8)
            half.settimeout(1)
            self.assertEqual(half.recv(1), b"")
            with connect(daemon.path) as fresh:
                self.assertEqual(call(fresh, 0x85, 0)[0], 0xFFFE)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
