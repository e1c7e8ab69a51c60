#!/usr/bin/env python3
"""vr's watch (function 8Ah) and trigger list (8Bh): a watcher is answered
at the next change of each kind and not before, misses no change between
two watches, and outlives the idle limit and the connection limit.
usage: vr_watch_test.py VR"""
import os
import select
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from vr_daemon import ANSWER, call, connect, frame, receive_exactly  # noqa: E402
import vr_daemon  # noqa: E402

VR = os.path.abspath(sys.argv[1])
WATCH, TRIGGERS, RECORD_KEY = 0x8A, 0x8B, 0x8C
F1, F2, ALT_A = 0x3B00, 0x3C00, 0x1E00


def answered(conn):
    """True when an answer (or the connection's end) is waiting on `conn`."""
    return bool(select.select([conn], [], [], 0)[0])


def watch_answer(conn):
    answer = receive_exactly(conn, ANSWER)
    assert len(answer) == ANSWER, "watch closed instead of answered"
    count = struct.unpack("<H", answer[:2])[0]
    return count, answer[2] == 1, struct.unpack("<H", answer[3:5])[0]


def triggers(conn):
    """(change count, expansion on, every trigger key) through 8Bh pages."""
    keys, first = [], 0
    while True:
        ax, text = call(conn, TRIGGERS, first)
        count, on = struct.unpack("<H", text[:2])[0], text[2] == 1
        keys += list(struct.unpack(f"<{ax}H", text[4:4 + 2 * ax]))
        if ax < 126:
            return count, on, keys
        first += ax


class WatchTest(unittest.TestCase):
    def daemon(self, **env):
        return vr_daemon.Daemon(self, VR, env=env)

    def test_each_change_answers_the_watch_and_nothing_else_does(self):
        daemon = self.daemon()
        control = connect(daemon.path)
        self.addCleanup(control.close)
        call(control, 0x83, F2, b"x\0")
        watcher = connect(daemon.path)
        self.addCleanup(watcher.close)
        count, on, keys = triggers(watcher)
        self.assertEqual((on, keys), (True, [F2]))
        # (what the control connection sends, expansion on after it, records after it)
        changes = [
            ("define", [(0x83, F1, b"dir\r\0")], True, 2),
            ("redefine", [(0x83, F1, b"ls\0")], True, 2),
            ("remove", [(0x84, F2, b"")], True, 1),
            ("off", [(0x81, 0, b"")], False, 1),
            ("on", [(0x82, 0, b"")], True, 1),
            ("record key", [(RECORD_KEY, 0x4400, b"")], True, 1),
            ("recording off", [(RECORD_KEY, 0, b"")], True, 1),
            ("reset", [(0x80, 0, b"")], True, 0),
        ]
        # Calls that change nothing: they must leave the watch waiting.
        quiet = [(0x87, 0, b""), (0x85, 0, b""), (0x86, 0, b""), (0x88, F1, b""),
                 (0x84, 0x4400, b""), (0x83, 0x3D00, b"a" * 256),
                 (TRIGGERS, 0, b""), (RECORD_KEY, 0xFFFF, b""), (0x87, 0, b"")]
        for name, calls, want_on, want_records in changes:
            with self.subTest(name):
                watcher.sendall(frame(WATCH, count))
                # Switching expansion to the state it is in changes nothing either.
                for function, cx, text in [(0x82 if on else 0x81, 0, b"")] + quiet:
                    call(control, function, cx, text)
                    self.assertFalse(answered(watcher), f"answered after {function:02X}h")
                for function, cx, text in calls:
                    call(control, function, cx, text)
                call(control, 0x87)
                new_count, on, records = watch_answer(watcher)
                self.assertNotEqual(new_count, count)
                self.assertEqual((on, records), (want_on, want_records))
                self.assertFalse(answered(watcher))
                self.assertEqual(triggers(control)[0], new_count)
                count = new_count

    def test_the_record_key_is_asked_for_set_and_given_at_start(self):
        env = {k: v for k, v in os.environ.items() if k != "XDG_RUNTIME_DIR"}
        daemon = self.daemon()
        env["VR_SOCKET"] = daemon.path
        with connect(daemon.path) as control:
            self.assertEqual(call(control, RECORD_KEY, 0xFFFF)[0], 0x8300)
            # Held as a trigger is: character FFh as 00h.
            self.assertEqual(call(control, RECORD_KEY, 0x12FF)[0], 0x1200)
            done = subprocess.run([VR, "--record-key", "<F9>"], env=env, capture_output=True,
                                  text=True)
            self.assertEqual((done.returncode, done.stdout),
                             (0, f"VR record key <F9>, socket {daemon.path}\n"))
            self.assertEqual(call(control, RECORD_KEY, 0xFFFF)[0], 0x4300)
            done = subprocess.run([VR, "--record-key", "none"], env=env, capture_output=True,
                                  text=True)
            self.assertEqual(done.stdout, f"VR recording switched off, socket {daemon.path}\n")
            self.assertEqual(call(control, RECORD_KEY, 0xFFFF)[0], 0)
        for words, says in [(["--record-key", "<Nokey>"], "--record-key wants a key"),
                            (["--record-key"], "option --record-key needs a key or none"),
                            (["-u", "--record-key", "F9"], "take no other option")]:
            done = subprocess.run([VR, *words], env=env, capture_output=True, text=True)
            self.assertEqual(done.returncode, 2, words)
            self.assertIn(says, done.stderr)
        # With the options of an install, the key the new vr starts with;
        # a file that defines it is warned of and kept.
        macros = os.path.join(os.path.dirname(daemon.path), "keys.mac")
        with open(macros, "w") as f:
            f.write('<F9>="x"\n')
        place = tempfile.mkdtemp(prefix="vr-record-key-")
        self.addCleanup(subprocess.run, ["rm", "-rf", place])
        env["VR_SOCKET"] = os.path.join(place, "vr.sock")
        done = subprocess.run([VR, "--record-key", "F9", "-l", macros], env=env,
                              capture_output=True, text=True, timeout=10)
        self.addCleanup(subprocess.run, [VR, "-u"], env=env, capture_output=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn(f"vr: warning: {macros} defines the record key <F9>", done.stderr)
        with connect(env["VR_SOCKET"]) as control:
            self.assertEqual(call(control, RECORD_KEY, 0xFFFF)[0], 0x4300)
            self.assertEqual(call(control, 0x85, 0)[0], 0x4300)

    def test_a_change_between_two_watches_is_not_missed(self):
        daemon = self.daemon()
        watcher = connect(daemon.path)
        self.addCleanup(watcher.close)
        count, _, _ = triggers(watcher)
        with connect(daemon.path) as control:
            call(control, 0x83, F1, b"a\0")
        # The watch names the count it knew: the change already made answers it at once.
        watcher.sendall(frame(WATCH, count))
        self.assertNotEqual(watch_answer(watcher)[0], count)

    def test_the_trigger_list_pages_through_a_large_table(self):
        daemon = self.daemon()
        wanted = [0x1000 + n for n in range(300)]
        with connect(daemon.path) as conn:
            for key in wanted:
                self.assertEqual(call(conn, 0x83, key, b"t\0")[0], 0)
            self.assertEqual(triggers(conn)[2], wanted)

    def test_a_watcher_outlives_the_idle_limit_and_a_flood_of_clients(self):
        daemon = self.daemon(VR_IDLE_TIMEOUT_MS="200")
        watcher = connect(daemon.path)
        self.addCleanup(watcher.close)
        count, _, _ = triggers(watcher)
        watcher.sendall(frame(WATCH, count))
        idle = connect(daemon.path)
        self.addCleanup(idle.close)
        # The idle limit ends the other connection; the watcher stays.
        idle.settimeout(30)
        self.assertEqual(idle.recv(1), b"")
        self.assertFalse(answered(watcher))
        # More clients than vr serves at once, each kept open.
        flood = []
        for _ in range(140):
            conn = connect(daemon.path)
            flood.append(conn)
            call(conn, 0x87)
        self.addCleanup(lambda: [c.close() for c in flood])
        self.assertFalse(answered(watcher))
        with connect(daemon.path) as control:
            call(control, 0x83, F1, b"a\0")
        self.assertNotEqual(watch_answer(watcher)[0], count)

    def test_a_long_standing_watcher_keeps_its_place_in_a_flood_of_new_connections(self):
        # Other connections of the user, opened and closed in a loop, each
        # protected a moment by its recent call: none takes the place of a
        # watcher that has waited beyond that moment.
        daemon = self.daemon()
        watcher = connect(daemon.path)
        self.addCleanup(watcher.close)
        count, _, _ = triggers(watcher)
        watcher.sendall(frame(WATCH, count))
        time.sleep(1.2)
        for _ in range(2):
            flood = []
            for _ in range(150):
                conn = connect(daemon.path)
                flood.append(conn)
                call(conn, 0x87)
            for conn in flood:
                conn.close()
            self.assertFalse(answered(watcher))
        with connect(daemon.path) as control:
            call(control, 0x83, F1, b"a\0")
        self.assertNotEqual(watch_answer(watcher)[0], count)

    def test_watchers_are_answered_before_the_call_that_made_the_change(self):
        # Once the changing client has its answer, every watcher's answer is
        # already waiting: a player that looks without waiting misses no
        # change made by a program that has returned. The watches are sent
        # in an earlier turn of vr's, or (vr stopped meanwhile) in the same
        # turn as the change, by connections made after the changing one.
        # A large table makes each watcher's answer slow to write.
        for same_turn in (False, True):
            with self.subTest(same_turn=same_turn):
                daemon = self.daemon()
                control = connect(daemon.path)
                self.addCleanup(control.close)
                for key in range(0x1000, 0x1000 + 300):
                    call(control, 0x83, key, b"t\0")
                watchers = [connect(daemon.path) for _ in range(3)]
                self.addCleanup(lambda ws=watchers: [w.close() for w in ws])
                for round_number in range(20):
                    count, _, _ = triggers(watchers[0])
                    if same_turn:
                        os.kill(daemon.process.pid, signal.SIGSTOP)
                    for watcher in watchers:
                        watcher.sendall(frame(WATCH, count))
                    if not same_turn:
                        call(control, 0x87)  # the watches are taken
                    control.sendall(frame(0x83, F1 + round_number % 2, b"a\0"))
                    if same_turn:
                        os.kill(daemon.process.pid, signal.SIGCONT)
                    self.assertEqual(len(receive_exactly(control, ANSWER)), ANSWER)
                    waiting = [answered(w) for w in watchers]
                    self.assertEqual(waiting, [True] * 3, f"round {round_number}")
                    for watcher in watchers:
                        self.assertNotEqual(watch_answer(watcher)[0], count)

    def test_a_watcher_that_sends_again_before_its_answer_is_closed(self):
        daemon = self.daemon()
        watcher = connect(daemon.path)
        self.addCleanup(watcher.close)
        count, _, _ = triggers(watcher)
        watcher.sendall(frame(WATCH, count))
        watcher.sendall(frame(0x87))
        try:
            self.assertEqual(receive_exactly(watcher, ANSWER), b"")
        except ConnectionResetError:
            pass  # closed with the second frame unread
        self.assertTrue(daemon.answers())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
