#!/usr/bin/env bash
# Every program the tests run that scripts/install-deps.sh test installs is
# there. A missing one fails this test by name, and with it the run: the
# tests that use it fail too, rather than leave themselves out.
#   check_tools.sh
set -uo pipefail

# program   Debian package      what needs it
tools=(
  "tmux          tmux               fkeylabel's and vrterm's terminal tests"
  "Xvfb          xvfb               vrx's tests: a display"
  "xdotool       xdotool            vrx's tests: keys pressed through XTest"
  "xterm         xterm              vrx's tests: a terminal to type into"
  "setxkbmap     x11-xkb-utils      vrx's tests: keyboard layouts"
  "sway          sway               the Wayland tests: a compositor"
  "wtype         wtype              the Wayland tests: keys through a virtual keyboard"
  "wev           wev                the Wayland tests: what a client is given"
  "dosbox        dosbox             the DOS tests"
  "mformat       mtools             the DOS disk"
  "mcopy         mtools             the DOS disk"
  "mtype         mtools             the DOS disk's READ.ME"
  "node          nodejs             DOSBox-X for the 8086 and 286 runs"
  "npm           npm                installs DOSBox-X"
  "pdfinfo       poppler-utils      lptrender's tests"
  "pdftotext     poppler-utils      lptrender's tests"
  "clang-format-16 clang-format-16  the source format check"
  "vim           vim                the vim syntax test"
  "strace        strace             counts round trips to vr"
  "dpkg-deb      dpkg-dev           the package test"
  "man           man-db             the man page tests"
  "python3       python3            most end-to-end tests"
)

missing=0
for line in "${tools[@]}"; do
  read -r program package what <<<"$line"
  if ! command -v "$program" >/dev/null; then
    echo "MISSING: $program (package $package), for $what"
    missing=$((missing + 1))
  fi
done
if [ "$missing" -gt 0 ]; then
  echo "$missing programs missing: scripts/install-deps.sh test installs them"
  exit 1
fi
echo "all ${#tools[@]} programs the tests run are installed"
