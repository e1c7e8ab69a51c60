#!/usr/bin/env bash
# One version everywhere: every host program's --version, the man pages of
# the build tree and of an install, the DOS disk's READ.ME (as built and on
# the disk) all show the version the build was configured with, and no
# template is left half filled in. The installed man pages name the
# installed examples and the installed programs, never the build tree.
#   version_test.sh VERSION BUILD_DIR DISK_IMAGE|- PROGRAM...
set -uo pipefail
version=$1 build=$2 disk=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for program in "$@"; do
  name=$(basename "$program")
  out=$("$program" --version 2>&1)
  status=$?
  first=${out%%$'\n'*}
  [ $status -eq 0 ] && [[ "$first" == "$name "*" $version" || "$first" == "$name $version" ]] ||
    fail "$name --version: status $status, '$out'"
done

# One page for each template of the source tree.
templates=$(find "$(dirname "$0")/../../docs" -name '*.1.in' | wc -l)

# The man pages in DIR: each names the version in its title line, and no
# @NAME@ of the template is left.
check_pages() { # check_pages DIR WHAT
  local dir=$1 what=$2 page count=0
  for page in "$dir"/*.1; do
    [ -f "$page" ] || continue
    count=$((count + 1))
    head -1 "$page" | grep -q "\"vorn kit $version\"" || fail "$what $(basename "$page"): $(head -1 "$page")"
    ! grep -n '@[A-Z_]*@' "$page" || fail "$what $(basename "$page") keeps a template name"
    ! grep -n 'build/' "$page" || fail "$what $(basename "$page") names the build tree"
  done
  [ $count -eq "$templates" ] || fail "$what: $count man pages, not $templates"
}
check_pages "$build/man" "build tree"

readme=$build/packaging/READ.ME
head -1 "$readme" | grep -q "version $version\$" || fail "READ.ME: $(head -1 "$readme")"
! grep -n '@[A-Z_]*@' "$readme" || fail "READ.ME keeps a template name"
if [ "$disk" != - ]; then
  MTOOLS_SKIP_CHECK=1 mtype -i "$disk" ::READ.ME | head -1 | grep -q "version $version"$'\r'"\$" ||
    fail "READ.ME on the disk does not show $version"
fi

# An install to a prefix of its own: the pages are written for it.
prefix=$work/prefix
if cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  check_pages "$prefix/share/man/man1" "installed"
  examples=$prefix/share/doc/vorn-kit/examples
  test -f "$examples/sample.mac" || fail "no $examples/sample.mac"
  for page in vorn vr vrterm; do
    grep -q "^.*$examples/sample.mac" "$prefix/share/man/man1/$page.1" ||
      fail "installed $page.1 does not name $examples/sample.mac"
  done
  text=$(MANPATH=$prefix/share/man MANWIDTH=200 MANPAGER=cat man vorn 2>/dev/null)
  [[ "$text" == *"$examples/sample.mac"* && "$text" == *"vorn kit $version"* ]] ||
    fail "man vorn as installed: $text"
else
  cat "$work/install.log"
  fail "cmake --install"
fi

[ $failures -eq 0 ] && echo "version $version: all checks passed"
[ $failures -eq 0 ]
