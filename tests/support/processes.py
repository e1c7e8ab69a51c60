"""Looking at another process through /proc without racing its end: a
process can vanish between any two steps, and reading its stat file then
fails with ENOENT or ESRCH, both of which mean "gone"."""


def process_state(pid):
    """The state letter of `pid` (R, S, T when stopped, Z...); None when gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return None


def alive(pid):
    """True while `pid` runs (a zombie has ended)."""
    return process_state(pid) not in (None, "Z")
