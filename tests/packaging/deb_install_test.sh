#!/usr/bin/env bash
# Builds the .deb with cpack and installs it with dpkg into a root of its
# own (this machine's dpkg database is not touched), then uses what was
# installed: vorn --version, man vorn, the user unit, the DOS files, the vim
# files; and removes it again.
#   deb_install_test.sh BUILD_DIR VERSION DOS_OUT|-
set -uo pipefail
build=$1 version=$2 dos_out=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() { # check DESCRIPTION COMMAND...
  local what=$1
  shift
  "$@" || fail "$what"
}

if ! cpack --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "FAIL: cpack -G DEB"
  exit 1
fi
debs=("$work"/pkg/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: one .deb expected, got ${debs[*]}"; exit 1; }
deb=${debs[0]}
check "package file name" test "$(basename "$deb")" = "vorn-kit_${version}_$(dpkg --print-architecture).deb"

# The runtime libraries the programs link against are dependencies.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 libncursesw6 libtinfo6 libcairo2; do
  [[ ",$depends" == *", $lib "* || ",$depends" == *",$lib "* || ",$depends" == *", $lib,"* ]] ||
    fail "Depends names $lib: $depends"
done
check "package version" test "$(dpkg-deb -f "$deb" Version)" = "$version"

# An empty root with a dpkg database of its own. The libraries are not in
# it, hence --force-depends; the programs then run with this machine's.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
dpkg_root=(dpkg --root="$root" --force-not-root --force-depends --log=/dev/null)
if ! "${dpkg_root[@]}" -i "$deb" >"$work/dpkg.log" 2>&1; then
  cat "$work/dpkg.log"
  echo "FAIL: dpkg -i"
  exit 1
fi
[ "$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' vorn-kit)" = "install ok installed" ] ||
  fail "status after dpkg -i"

usr=$root/usr
for program in vorn vr fkeylabel lptrender vrterm vrx vrway; do
  check "$program installed to bin/" test -x "$usr/bin/$program"
done

out=$("$usr/bin/vorn" --version 2>&1)
status=$?
[ $status -eq 0 ] && [[ "$out" == *"$version"* ]] || fail "installed vorn --version: status $status, '$out'"

# man finds vorn's page in the installed tree and formats it.
page=$(MANPATH=$usr/share/man man -w vorn 2>&1)
check "man -w vorn: $page" test "$page" = "$usr/share/man/man1/vorn.1"
text=$(MANPATH=$usr/share/man MANWIDTH=80 MANPAGER=cat man vorn 2>/dev/null)
[[ "$text" == *vorn* ]] || fail "man vorn shows the page"
for page in vr fkeylabel lptrender vrterm vrx vrway; do
  check "man page of $page" test -f "$usr/share/man/man1/$page.1"
done
# The pages are written for /usr: the version, and the examples where the
# package puts them.
check "vorn.1 shows the version" grep -q "\"vorn kit $version\"" "$usr/share/man/man1/vorn.1"
check "vorn.1 names the installed sample" \
  grep -q '^\.I /usr/share/doc/vorn-kit/examples/sample.mac' "$usr/share/man/man1/vorn.1"

# The user unit names the installed vr and passes systemd's own check.
unit=$usr/lib/systemd/user/vr.service
check "vr.service installed" test -f "$unit"
check "vr.service runs /usr/bin/vr -f" grep -q '"/usr/bin/vr" -f' "$unit"
if ! verify=$(MANPATH=$usr/share/man systemd-analyze verify "$unit" 2>&1) || [ -n "$verify" ]; then
  fail "systemd-analyze verify: $verify"
fi

# vrx's and vrway's units: the installed program, after vr, part of the
# graphical session.
for player in vrx vrway; do
  unit=$usr/lib/systemd/user/$player.service
  check "$player.service installed" test -f "$unit"
  check "$player.service runs /usr/bin/$player" grep -qx "ExecStart=/usr/bin/$player" "$unit"
  check "$player.service comes after vr.service" grep -q '^After=vr.service' "$unit"
  check "$player.service is part of the graphical session" grep -qx 'PartOf=graphical-session.target' "$unit"
  # (/usr/bin/$player is in the private root, not where systemd looks.)
  verify=$(MANPATH=$usr/share/man systemd-analyze verify "$unit" 2>&1 | grep -v 'is not executable' || true)
  [ -z "$verify" ] || fail "systemd-analyze verify $player.service: $verify"
done

check "README in the doc dir" test -f "$usr/share/doc/vorn-kit/README.md"
check "LICENSE in the doc dir" test -f "$usr/share/doc/vorn-kit/LICENSE"
check "examples in the doc dir" test -f "$usr/share/doc/vorn-kit/examples/sample.mac"
check "vim syntax" test -f "$usr/share/vim/vimfiles/syntax/vornmac.vim"
check "vim ftdetect" test -f "$usr/share/vim/vimfiles/ftdetect/vornmac.vim"
if [ "$dos_out" != - ]; then
  for f in VORN.COM FKEYLABL.COM VR.COM vornkit.img; do
    check "DOS file $f as built" cmp -s "$dos_out/$f" "$usr/share/vorn-kit/dos/$f"
  done
fi

# Nothing stays behind a removal.
"${dpkg_root[@]}" -r vorn-kit >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -r"; }
left=$(find "$usr" -type f 2>/dev/null)
[ -z "$left" ] || fail "files left after dpkg -r: $left"

[ $failures -eq 0 ] && echo "deb install: all checks passed"
[ $failures -eq 0 ]
