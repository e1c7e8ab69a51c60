"""A private tmux server with one pane, for the tests that drive a program
in a real terminal."""
import os
import subprocess


class TmuxPane:
    """One tmux server on a socket in `workdir`, one pane running `command`."""

    def __init__(self, workdir, command, columns=80, rows=25):
        self.socket = os.path.join(workdir, "tmux.sock")
        conf = os.path.join(workdir, "tmux.conf")
        with open(conf, "w") as f:
            f.write("set -g status off\nset -g default-terminal screen\n")
        self.tmux("-f", conf, "new-session", "-d", "-x", str(columns), "-y", str(rows),
                  command)

    def tmux(self, *args):
        """Runs a tmux command on this server; its standard output; raises on failure."""
        return subprocess.run(["tmux", "-S", self.socket, *args], check=True,
                              stdout=subprocess.PIPE, text=True).stdout

    def lines(self):
        """The pane's rows as shown, without trailing blanks."""
        return [line.rstrip() for line in self.tmux("capture-pane", "-p").split("\n")]

    def keys(self, *names):
        """Sends tmux key names (Enter, C-c, F1, ...)."""
        self.tmux("send-keys", *names)

    def text(self, text):
        """Types `text` literally; nothing for an empty text."""
        if text:
            self.tmux("send-keys", "-l", "--", text)

    def close(self):
        """Ends the server and the pane's program; harmless when already ended."""
        subprocess.run(["tmux", "-S", self.socket, "kill-server"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
