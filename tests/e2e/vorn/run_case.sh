#!/usr/bin/env bash
# Runs one vorn end-to-end case (the format is in tests/cases/README.md):
# starts `vr -f` with the case's table size on a private socket, runs the
# case's `before` command lines, then its `args` command line, and compares
# standard output byte for byte and the exit status. The expected output is
# DOS's, with CR LF line ends; on Linux a line ends with LF alone, so each
# CR LF of it is compared as LF. The C locale keeps the PC bytes as bytes.
# usage: run_case.sh VORN VR CASE_DIR
set -uo pipefail
vorn=$(realpath "$1")
vr=$(realpath "$2")
case_dir=$(realpath "$3")

tmp=$(mktemp -d)
vr_pid=
cleanup() {
  if [ -n "$vr_pid" ]; then
    kill "$vr_pid" 2>/dev/null
    wait "$vr_pid" 2>/dev/null
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
export VR_SOCKET=$tmp/vr.sock
export LC_ALL=C

resident=$(tr -d ' \r\n' <"$case_dir/resident")
if [ "$resident" != none ]; then
  "$vr" -f -s "$resident" >"$tmp/vr.out" 2>&1 &
  vr_pid=$!
  # vr announces itself once its socket listens.
  for _ in $(seq 500); do
    grep -q '^VR installed' "$tmp/vr.out" 2>/dev/null && break
    kill -0 "$vr_pid" 2>/dev/null || break
    sleep 0.01
  done
  if ! grep -q '^VR installed' "$tmp/vr.out"; then
    echo "vr did not start:"
    cat "$tmp/vr.out"
    exit 1
  fi
fi

cd "$case_dir" || exit 1
if [ -f before ]; then
  while IFS= read -r line || [ -n "$line" ]; do
    read -ra words <<<"${line%$'\r'}"
    "$vorn" "${words[@]}" >/dev/null
  done <before
fi

python3 -c 'import sys; sys.stdout.buffer.write(open(sys.argv[1], "rb").read().replace(b"\r\n", b"\n"))' \
  expected.out >"$tmp/expected.out"

words=()
if [ -s args ]; then
  IFS= read -r line <args || true
  read -ra words <<<"${line%$'\r'}"
fi
"$vorn" "${words[@]}" >"$tmp/actual.out"
status=$?

fail=0
if ! cmp -s "$tmp/expected.out" "$tmp/actual.out"; then
  echo "standard output differs (expected, then actual):"
  od -c "$tmp/expected.out"
  od -c "$tmp/actual.out"
  fail=1
fi
expected_status=$(tr -d ' \r\n' <expected.status)
if [ "$status" != "$expected_status" ]; then
  echo "exit status $status, expected $expected_status"
  fail=1
fi
exit $fail
