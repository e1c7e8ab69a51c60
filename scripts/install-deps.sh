#!/usr/bin/env bash
# Installs the Debian packages the kit builds and tests with, only those
# missing, and says which. Needs root (apt-get) when anything is missing.
set -euo pipefail

packages=(
  cmake g++ g++-multilib make        # host build and the 16-bit DOS build
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libncurses-dev tmux                # fkeylabel's terminal and its tests
  dosbox                             # the DOS programs' tests
  libcairo2-dev poppler-utils fonts-dejavu-core  # lptrender and its tests
  clang libclang-rt-14-dev           # fuzzing and sanitizers
  python3 hyperfine clang-format
  strace                             # counts vorn's round trips to vr
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything needed is installed"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
