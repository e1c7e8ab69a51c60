#!/usr/bin/env python3
"""vr under abuse, from outside: a peer of another user, frames that are
too short, too long or garbage, clients killed in the middle of a frame or
that never read their answers, fifty vorn loads at once, and SIGTERM in
the middle of all that. Every case checks that only the offending
connection is closed and that the daemon goes on answering.
usage: vr_abuse_test.py VR VORN"""
import os
import pwd
import random
import re
import select
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from vr_daemon import (ANSWER, NO_RECORD, REQUEST, SIGNATURE, call, connect,  # noqa: E402
                       env_with, frame, receive_exactly)
import vr_daemon  # noqa: E402

VR = os.path.abspath(sys.argv[1])
VORN = os.path.abspath(sys.argv[2])


def closed_by_peer(conn):
    """Reads to the end of the stream; True when the daemon closed it."""
    try:
        while True:
            chunk = conn.recv(4096)
            if not chunk:
                return True
    except ConnectionResetError:
        return True
    except socket.timeout:
        return False


def well_formed(text):
    """Length of a 256-byte text before its terminator, or None when it has
    no terminator within the buffer or a lone FFh before it."""
    at = 0
    while at < len(text):
        if text[at] == 0:
            return at
        at += 2 if text[at] == 0xFF else 1
    return None


def table_records(conn):
    """Every record of the table, fetched in order, as (trigger, text)."""
    records = []
    for number in range(0xFFFE):
        trigger, text = call(conn, 0x85, number)
        if trigger == NO_RECORD:
            return records
        records.append((trigger, text))
    raise AssertionError("the table never ends")


def start_daemon(test, *options):
    """`vr -f` on a private socket; its stop asserts that vr ended with status 0."""
    return vr_daemon.Daemon(test, VR, *options, check_exit=True)


class Peers(unittest.TestCase):
    @unittest.skipUnless(os.geteuid() == 0, "needs root to act as another user")
    def test_another_user_is_refused_even_when_the_socket_lets_it_in(self):
        # The directory and socket modes are opened up behind the daemon's
        # back, so that only its own check of the peer's user stands.
        nobody = pwd.getpwnam("nobody")
        daemon = start_daemon(self)
        os.chmod(daemon.dir, 0o711)
        os.chmod(daemon.path, 0o666)
        script = ("import socket,sys\n"
                  "c=socket.socket(socket.AF_UNIX);c.settimeout(5);c.connect(sys.argv[1])\n"
                  "try:\n c.sendall(bytes([0x87])+bytes(258));a=c.recv(258)\n"
                  "except (BrokenPipeError,ConnectionResetError):\n a=b''\n"
                  "print('answered' if a else 'closed')\n")
        with connect(daemon.path) as own:
            for _ in range(3):
                result = subprocess.run(
                    ["setpriv", f"--reuid={nobody.pw_uid}", f"--regid={nobody.pw_gid}",
                     "--clear-groups", sys.executable, "-c", script, daemon.path],
                    capture_output=True, text=True, timeout=10)
                self.assertEqual(result.stdout.strip(), "closed", result.stderr)
                self.assertEqual(call(own, 0x87)[0], SIGNATURE)


class Frames(unittest.TestCase):
    def test_oversized_and_garbage_frames_close_only_their_connection(self):
        daemon = start_daemon(self, "-s", "500")
        rng = random.Random(1234)
        cases = [
            # A whole frame and more: the first is answered, the rest is cut off.
            ("frame and a half", frame(0x87) + frame(0x86)[:130], 1),
            ("frame and a garbage byte", frame(0x87) + b"\x00", 1),
            ("frame followed by an unknown function", frame(0x86) + frame(0x42), 1),
            ("two frames' worth of zeros", bytes(2 * REQUEST), 0),
            ("one byte short", frame(0x87)[:-1], 0),
        ]
        for n in range(20):
            length = rng.randrange(1, 3 * REQUEST)
            cases.append((f"garbage {n} of {length} bytes",
                          bytes([rng.choice([0x00, 0x10, 0x7F, 0x8D, 0xFF])]) +
                          rng.randbytes(length - 1), 0))
        with connect(daemon.path) as bystander:
            self.assertEqual(call(bystander, 0x83, 0x3B00, b"kept\0")[0], 0)
            for what, data, answers in cases:
                with self.subTest(what), connect(daemon.path) as conn:
                    conn.sendall(data)
                    conn.shutdown(socket.SHUT_WR)
                    got = receive_exactly(conn, answers * ANSWER)
                    self.assertEqual(len(got), answers * ANSWER)
                    self.assertTrue(closed_by_peer(conn))
                    trigger, text = call(bystander, 0x85, 0)
                    self.assertEqual((trigger, text[:5]), (0x3B00, b"kept\0"))
            # The table holds only what the well-behaved client put there.
            self.assertEqual(len(table_records(bystander)), 1)

    def test_clients_killed_mid_frame_leave_the_others_served(self):
        daemon = start_daemon(self)
        script = ("import socket,sys,time\n"
                  "c=socket.socket(socket.AF_UNIX);c.connect(sys.argv[1])\n"
                  "c.sendall(bytes([0x83,0x00,0x3C])+b'half a frame');print('sent',flush=True)\n"
                  "time.sleep(60)\n")
        with connect(daemon.path) as bystander:
            for _ in range(5):
                client = subprocess.Popen([sys.executable, "-c", script, daemon.path],
                                          stdout=subprocess.PIPE)
                self.assertEqual(client.stdout.readline().strip(), b"sent")
                client.send_signal(signal.SIGKILL)
                client.wait(5)
                client.stdout.close()
                self.assertEqual(call(bystander, 0x87)[0], SIGNATURE)
            # Nothing of the half frames reached the table.
            self.assertEqual(call(bystander, 0x85, 0)[0], NO_RECORD)

    def test_a_client_that_never_reads_its_answers_holds_up_nobody(self):
        daemon = start_daemon(self)
        greedy = connect(daemon.path)
        greedy.setblocking(False)
        # Requests until the daemon's answers fill the socket and it stops
        # taking more from this client.
        sent = 0
        deadline = time.time() + 10
        while time.time() < deadline:
            _, writable, _ = select.select([], [greedy], [], 0.5)
            if not writable:
                break
            try:
                sent += greedy.send(frame(0x86))
            except BlockingIOError:
                continue
        self.assertGreater(sent, 100 * REQUEST)
        with connect(daemon.path) as other:
            for n in range(20):
                self.assertEqual(call(other, 0x83, 0x3B00 + n * 0x100, b"x\0")[0], 0)
        greedy.close()
        self.assertTrue(daemon.answers())


class ManyLoads(unittest.TestCase):
    COUNT = 50

    def macro_file(self, directory, n):
        """A file of a few definitions, some triggers shared by all files,
        some only this one's, texts of different lengths."""
        lines = []
        for k in range(6):
            trigger = f"<F{k + 1}>" if k < 3 else f"<ALT {chr(ord('A') + (n + k) % 26)}>"
            lines.append(f'{trigger} = "client {n} key {k} ' + "x" * (n * 7 % 40) +
                         '<Home>\\t"')
        name = f"load{n}.mac"
        with open(os.path.join(directory, name), "w") as f:
            f.write("\n".join(lines) + "\n")
        # Relative: a word that begins with "/" is taken for an option.
        return name

    def test_fifty_loads_at_once_leave_a_consistent_table(self):
        # A table too small for all of them, so that some loads are refused.
        size = 300
        daemon = start_daemon(self, "-s", str(size))
        env = env_with(VR_SOCKET=daemon.path)
        loads = []
        for n in range(self.COUNT):
            path = self.macro_file(daemon.dir, n)
            args = [VORN, path] if n % 3 else [VORN, "/M", path]
            loads.append(subprocess.Popen(args, env=env, cwd=daemon.dir, stdout=subprocess.PIPE,
                                          stderr=subprocess.PIPE))
        outputs = []
        for load in loads:
            out, _ = load.communicate(timeout=60)
            outputs.append((load.returncode, out))
        for status, out in outputs:
            if status == 0:
                self.assertIn(b"VORN macro table size =   300 bytes", out)
            else:
                self.assertEqual(status, 1, out)
                self.assertRegex(out, rb"\nVORN error in line \d+\n$")
        statuses = {status for status, _ in outputs}
        self.assertEqual(statuses, {0, 1}, "both complete and refused loads were meant")

        with connect(daemon.path) as conn:
            records = table_records(conn)
            self.assertEqual(call(conn, 0x87)[0], SIGNATURE)
        lengths = [well_formed(text) for _, text in records]
        self.assertNotIn(None, lengths, records)
        triggers = [trigger for trigger, _ in records]
        self.assertEqual(len(triggers), len(set(triggers)), "a trigger held twice")
        used = sum(5 + length for length in lengths)
        self.assertLessEqual(used, size)
        # vorn's own listing counts the same space.
        listing = subprocess.run([VORN], env=env, capture_output=True, timeout=10).stdout
        remaining = int(re.search(rb"Remaining space = +(\d+) bytes", listing).group(1))
        self.assertEqual(size - remaining, used)
        self.assertEqual(listing.count(b"\n<"), len(records))


class Flood(unittest.TestCase):
    """Connections of the user's own that do nothing, or send a frame a
    byte now and then, opened while loads run: the daemon makes room for
    new ones, but never by closing a connection in the middle of a request
    begun within the last second or one that made a call within the last
    second."""

    def test_busy_and_recent_connections_are_never_closed_to_make_room(self):
        daemon = start_daemon(self)
        old_idle = connect(daemon.path)
        self.addCleanup(old_idle.close)
        # Idle for more than a second by the time the flood comes.
        called_at = time.monotonic()
        half = connect(daemon.path)
        self.addCleanup(half.close)
        recent = connect(daemon.path)
        self.addCleanup(recent.close)
        request = frame(0x83, 0x3B00, b"kept\0")
        while time.monotonic() - called_at < 1.2:
            self.assertEqual(call(recent, 0x87)[0], SIGNATURE)
            time.sleep(0.1)
        # Begun just before the flood: in the middle of its request.
        half.sendall(request[:100])
        flood = []
        self.addCleanup(lambda: [conn.close() for conn in flood])
        # Batches, each after a call on `recent`, so that it always made
        # one within the last second however slowly the flood goes.
        for _ in range(8):
            self.assertEqual(call(recent, 0x87)[0], SIGNATURE)
            flood += [connect(daemon.path) for _ in range(25)]
        self.assertEqual(call(recent, 0x87)[0], SIGNATURE)
        half.sendall(request[100:])
        answer = receive_exactly(half, ANSWER)
        self.assertEqual(struct.unpack("<H", answer[:2])[0], 0)
        self.assertTrue(closed_by_peer(old_idle))
        self.assertEqual(call(half, 0x85, 0)[0], 0x3B00)

    def test_frames_sent_a_byte_at_a_time_hold_no_place(self):
        # More connections than vr serves, each with a frame begun and a
        # byte more of it every 1.5 s: a frame whose first byte came a
        # second ago gives way, whatever came after it.
        daemon = start_daemon(self)
        with open(os.path.join(daemon.dir, "keys.mac"), "w") as f:
            f.write("".join(f'<F{n}> = "key {n}"\n' for n in range(1, 11)))
        trickling = [connect(daemon.path) for _ in range(130)]
        self.addCleanup(lambda: [conn.close() for conn in trickling])
        stop_trickle = threading.Event()

        def trickle():
            while True:
                for conn in trickling:
                    try:
                        conn.send(b"\x83")
                    except OSError:
                        pass  # given up by vr, or not yet taken from its queue
                if stop_trickle.wait(1.5):
                    return
        trickler = threading.Thread(target=trickle)
        trickler.start()
        self.addCleanup(trickler.join)
        self.addCleanup(stop_trickle.set)
        for n in range(3):
            load = subprocess.run([VORN, "keys.mac"], env=env_with(VR_SOCKET=daemon.path),
                                  cwd=daemon.dir, capture_output=True, timeout=30)
            self.assertEqual((load.returncode, load.stderr), (0, b""), f"load {n}")
        with connect(daemon.path) as conn:
            self.assertEqual(len(table_records(conn)), 10)

    def test_every_load_completes_under_three_hundred_idle_connections(self):
        daemon = start_daemon(self, "-s", "65534")
        env = env_with(VR_SOCKET=daemon.path)
        loads_done = threading.Event()
        opened = [0]
        held = []

        def flood():
            # Keeps 300 idle connections open, making new ones and closing
            # the oldest, until the loads are done.
            while not loads_done.is_set():
                conn = socket.socket(socket.AF_UNIX)
                conn.settimeout(10)
                try:
                    conn.connect(daemon.path)
                except OSError:
                    conn.close()
                    continue
                held.append(conn)
                opened[0] += 1
                if len(held) > 300:
                    held.pop(0).close()

        flooder = threading.Thread(target=flood)
        flooder.start()
        self.addCleanup(lambda: [conn.close() for conn in held])
        self.addCleanup(flooder.join)
        self.addCleanup(loads_done.set)
        while len(held) < 300:
            time.sleep(0.01)
        start = time.monotonic()
        loads = []
        for n in range(20):
            name = f"load{n}.mac"
            with open(os.path.join(daemon.dir, name), "w") as f:
                for k in range(60):
                    f.write(f'<ALT {chr(ord("A") + k % 26)}> = "load {n} key {k}"\n'
                            if k < 26 else f'<F{k % 10 + 1}> = "load {n} key {k}"\n'
                            if k < 36 else f'<^{chr(ord("A") + k % 26)}> = "load {n} key {k}"\n')
            loads.append(subprocess.Popen([VORN, "/M", name], env=env, cwd=daemon.dir,
                                          stdout=subprocess.PIPE, stderr=subprocess.PIPE))
        results = [load.communicate(timeout=120) + (load.returncode,) for load in loads]
        took = time.monotonic() - start
        loads_done.set()
        complete = sum(status == 0 and b"VORN macro table size = 65534 bytes" in out and err == b""
                       for out, err, status in results)
        sys.stderr.write(f"\n{complete} of 20 loads complete in {took:.1f} s under 300 idle "
                         f"connections ({opened[0]} opened in all)\n")
        for out, err, status in results:
            self.assertEqual((status, err), (0, b""), out[-200:])
            self.assertIn(b"VORN macro table size = 65534 bytes", out)
        self.assertTrue(daemon.answers())


class VanishingDaemon:
    """A stand-in for vr on a fresh socket that answers like a resident with
    one record and closes the connection at call number `close_at`."""

    def __init__(self, test, close_at):
        self.dir = tempfile.mkdtemp(prefix="vr-abuse-")
        test.addCleanup(subprocess.run, ["rm", "-rf", self.dir])
        self.path = os.path.join(self.dir, "vr.sock")
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(self.path)
        self.listener.listen(1)
        self.listener.settimeout(10)
        self.close_at = close_at
        self.thread = threading.Thread(target=self.serve)
        self.thread.start()
        test.addCleanup(self.thread.join, 10)
        test.addCleanup(self.listener.close)

    def serve(self):
        try:
            conn, _ = self.listener.accept()
        except socket.timeout:
            return
        with conn:
            for number in range(self.close_at):
                request = receive_exactly(conn, REQUEST)
                if len(request) < REQUEST:
                    return
                function, cx = request[0], struct.unpack("<H", request[1:3])[0]
                ax, text = {0x87: SIGNATURE, 0x86: 1000, 0x80: 0, 0x83: 0}.get(function, 0), request[3:]
                if function == 0x85:
                    ax, text = (0x3B00, b"abc".ljust(256, b"\0")) if cx == 0 else (NO_RECORD, text)
                conn.sendall(struct.pack("<H", ax) + text)


class LostDaemon(unittest.TestCase):
    """vr going away in the middle of a run of vorn."""

    def run_vorn(self, daemon, *args):
        with open(os.path.join(daemon.dir, "two.mac"), "w") as f:
            f.write('<F1>="a"\n<F2>="b"\n')
        return subprocess.run([VORN, *args], env=env_with(VR_SOCKET=daemon.path), cwd=daemon.dir,
                              capture_output=True, timeout=20)

    def test_a_daemon_lost_in_the_middle_ends_the_run_cleanly(self):
        lost = b"vorn: the connection to vr was lost\n"
        cases = [
            # The check crosses once per connection. Requests: 87h 86h, 86h,
            # 85h(0), 85h(1): lost at the second record.
            ("listing", [], 4, 0, b'\n<F1> = "abc"\n\nVORN macro table size =  1000 bytes'
                                  b"\n      Remaining space =   992 bytes\n", lost),
            # 87h 86h, 80h, 83h(F1), 83h(F2): lost at the second definition.
            ("load", ["two.mac"], 4, 1, b"\nVORN error in line 1\n",
             lost + b"two.mac:2:8: error: the resident refused the definition\n"),
            # Never answered: as if there were no daemon.
            ("closed at once", [], 0, 0, b"\nVR.COM has not been installed.\n", b""),
        ]
        for what, args, close_at, status, tail, err in cases:
            with self.subTest(what):
                daemon = VanishingDaemon(self, close_at)
                result = self.run_vorn(daemon, *args)
                self.assertEqual(result.returncode, status, result.stdout)
                self.assertTrue(result.stdout.endswith(tail), result.stdout[-300:])
                self.assertEqual(result.stderr, err)


class Stop(unittest.TestCase):
    def test_sigterm_in_the_middle_of_traffic_removes_the_socket(self):
        daemon = start_daemon(self)
        half = [connect(daemon.path) for _ in range(10)]
        for conn in half:
            conn.sendall(frame(0x83, 0x3B00)[:100])
        loaders = []
        with open(os.path.join(daemon.dir, "many.mac"), "w") as f:
            f.write("".join(f'<ALT {c}> = "{c * 50}"\n' for c in "ABCDEFGHIJ") * 20)
        for _ in range(10):
            loaders.append(subprocess.Popen([VORN, "/M", "many.mac"], cwd=daemon.dir,
                                            env=env_with(VR_SOCKET=daemon.path),
                                            stdout=subprocess.PIPE))
        time.sleep(0.05)
        daemon.process.send_signal(signal.SIGTERM)
        self.assertEqual(daemon.process.wait(5), 0)
        self.assertFalse(os.path.exists(daemon.path))
        for conn in half:
            self.assertTrue(closed_by_peer(conn))
            conn.close()
        # A load cut off by the stop reads the rest as a resident that is
        # gone: refused, or listed as not installed; it never hangs.
        for loader in loaders:
            out, _ = loader.communicate(timeout=10)
            self.assertIn(loader.returncode, (0, 1), out)
        # The lock is free: nothing is installed, and a new daemon can start.
        result = subprocess.run([VR, "-u"], env=env_with(VR_SOCKET=daemon.path),
                                capture_output=True, text=True, timeout=10)
        self.assertEqual(result.returncode, 1)
        self.assertIn("not installed", result.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
