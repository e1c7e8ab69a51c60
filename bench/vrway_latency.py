#!/usr/bin/env python3
"""vrway's typing time on a headless sway (run as an unprivileged user when
started as root): a private vr with F1 and F2 each holding a 255-character
macro of mixed characters (ü ß é ─ among them; the two need different
keymaps), vrway, and a window that logs the keys it gets with their
CLOCK_MONOTONIC times.
  vrway:  F1 and F2 in turn, pressed through a virtual keyboard
          (bench_vrway_press), until the macro's last key arrives in the
          window; each run's macro needs a keymap of its own, sent and
          taken by the compositor before its first key;
  wtype:  `wtype TEXT` of the same text, from its start to its last key.
Every run's characters are checked, in order; runs alternate, wtype every
`wtype_every`-th run (it takes about a second and a half a run).
  bench/vrway_latency.py BUILD_DIR [RUNS] [WTYPE_EVERY]"""
import os
import signal
import statistics
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from sway_session import KeyLog, Sway, need_files  # noqa: E402
from x_session import Lines, wait_for  # noqa: E402

build = os.path.abspath(sys.argv[1])
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
wtype_every = int(sys.argv[3]) if len(sys.argv) > 3 else 50
vrway, vr, vorn = (os.path.join(build, p) for p in ("vrway", "vr", "vorn"))
key_log = os.path.join(build, "tests", "support", "wayland_key_log")
press = os.path.join(build, "bench", "bench_vrway_press")
need_files(vrway, vr, vorn, key_log, press)

TEXTS = {
    "F1": (("Grüße aus Köln: ß é ─ ÄÖÜ äöü 0123456789 The quick brown fox, "
            "jumps over the lazy dog! ") * 4)[:255],
    "F2": (("½ ¼ αßπ Σσµτ ░▒▓│┤ ─ é ü ñ Ç £ ¥ ¿ ¡ «» ÿ PACK MY BOX WITH FIVE DOZEN "
            "LIQUOR JUGS; 9876543210 ") * 4)[:255],
}
assert all(len(t) == 255 for t in TEXTS.values())
TEXT = TEXTS["F1"]


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * p))]


def main():
    # A stop still ends sway and the rest, through the finally below.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sway = Sway()
    processes = []
    try:
        log = KeyLog(sway, key_log)
        processes.append(log.process)
        daemon = sway.popen([vr, "-f"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        processes.append(daemon)
        assert daemon.stdout.readline().startswith(b"VR installed")
        table = os.path.join(sway.dir, "table.mac")
        with open(table, "w", encoding="utf-8") as f:
            f.write("".join(f'<{k}>="{t}"\n' for k, t in TEXTS.items()))
        assert sway.run([vorn, table]).returncode == 0
        player = sway.popen([vrway, "--verbose"], stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
        processes.append(player)
        said = Lines(player.stderr)
        wait_for(lambda: sum("bound F" in line for line in said.snapshot()) == 2, 20,
                 "vrway's bindings")
        presser = sway.popen([press], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        processes.append(presser)

        def vrway_run(keys):
            presser.stdin.write(" ".join(keys).encode() + b"\n")
            presser.stdin.flush()
            _, sent, keymaps = presser.stdout.readline().split()
            want = "".join(TEXTS[k] for k in keys)
            got = log.take(len(want), 20)
            return got[-1][0] - int(sent), "".join(t for _, _, t in got) == want, int(keymaps)

        def wtype_run():
            start = time.monotonic_ns() // 1000
            result = sway.run(["wtype", TEXT])
            assert result.returncode == 0, result.stderr
            got = log.quiet(0.2)
            return got[-1][0] - start if got else None, "".join(t for _, _, t in got)

        _, _, keymaps_before = vrway_run(["F1", "F2"])  # the presser's keymap: left out
        vrway_times, wtype_times = [], []
        vrway_wrong = wtype_wrong = 0
        keymaps_after = keymaps_before
        for i in range(runs):
            took, right, keymaps_after = vrway_run(["F1" if i % 2 == 0 else "F2"])
            vrway_times.append(took)
            vrway_wrong += not right
            if i % wtype_every == 0:
                took, text = wtype_run()
                if took is not None:
                    wtype_times.append(took)
                wtype_wrong += text != TEXT
        print(f"machine: {os.cpu_count()} cores, load {os.getloadavg()[0]:.2f} (shared; times are "
              "on a loaded machine)")
        print(f"vrway: {runs} runs of {len(TEXT)} characters, trigger to last key: median "
              f"{statistics.median(vrway_times) / 1000:.2f} ms, p90 "
              f"{percentile(vrway_times, 0.9) / 1000:.2f} ms, max {max(vrway_times) / 1000:.2f} ms; "
              f"runs with a character lost, wrong or out of order: {vrway_wrong}")
        if wtype_times:
            print(f"wtype: {len(wtype_times)} runs of the same text, start to last key: median "
                  f"{statistics.median(wtype_times) / 1000:.2f} ms "
                  f"({statistics.median(wtype_times) / 1000 / len(TEXT):.2f} ms a character); "
                  f"runs with a character lost, wrong or out of order: {wtype_wrong}")
        assert keymaps_after == keymaps_before, "the presser sent a keymap in a timed run"
    finally:
        for process in reversed(processes):
            if process.poll() is None:
                process.terminate()
            process.wait(timeout=20)
        sway.stop()


if __name__ == "__main__":
    main()
