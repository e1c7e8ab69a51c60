#!/usr/bin/env bash
# Installs the Debian packages the kit needs, only those missing, and says
# which. Needs root (apt-get) when anything is missing.
#   install-deps.sh run    what building and running every program needs
#   install-deps.sh test   that and what the tests need (the default)
set -euo pipefail

run_packages=(
  cmake g++ g++-multilib make pkg-config  # host build and the 16-bit DOS build
  libncurses-dev                     # fkeylabel's terminal
  libcairo2-dev zlib1g-dev fonts-dejavu-core  # lptrender
  mtools                             # the DOS floppy image
  dosbox                             # running the DOS programs
  libx11-dev libxtst-dev             # vrx: X11 and XTest
  libwayland-dev libwayland-bin libxkbcommon-dev  # vrway: Wayland client, wayland-scanner, keymaps
)
test_packages=(
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  tmux                               # fkeylabel's terminal tests
  poppler-utils                      # lptrender's tests
  clang libclang-rt-14-dev           # fuzzing and sanitizers
  python3 hyperfine clang-format clang-format-16
  dpkg-dev systemd man-db vim        # the package, the user unit, the man page, the vim syntax
  strace                             # counts vorn's round trips to vr
  nodejs                             # DOSBox-X (WebAssembly) for the 8086 and 286 runs
  xvfb xdotool xterm x11-xkb-utils   # vrx's tests: a display, keys pressed, a terminal, layouts
  python3-gi gir1.2-gtk-3.0           # vrx's tests: a GTK window that receives the macros
  sway wtype wev wayland-protocols   # vrway's tests: a headless compositor, keys pressed, keys seen, a window
  ccache                             # test.sh compiles through it when it is there
)

case "${1:-test}" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: install-deps.sh [run|test]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# npm fetches DOSBox-X for those runs; a node from elsewhere (NodeSource)
# brings its own npm and conflicts with Debian's.
if [ "${1:-test}" = test ] && ! command -v npm >/dev/null; then
  missing+=(npm)
fi

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything needed is installed"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
