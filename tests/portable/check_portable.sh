#!/usr/bin/env bash
# Compiles every portable source as 16-bit real-mode code, the way the DOS
# build does, and checks each object: no heap, no exceptions, no stdio, no
# helper routines from libgcc (which exist only as 32-bit code) and no
# floating-point instructions.
# usage: check_portable.sh SOURCE_ROOT CXX
set -uo pipefail
root=$1
cxx=${2:-g++}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

flags=(-std=c++20 -m16 -march=i386 -Os -ffreestanding -fno-exceptions -fno-rtti
       -fno-asynchronous-unwind-tables -fno-threadsafe-statics -fno-pie -fno-pic -Wall -Wextra -Werror -I"$root")

# Symbols a portable object may ask the platform for: the few the DOS
# start-up code provides for what the compiler emits on its own.
allowed='^(memcpy|memset|memmove|memcmp|memchr|__cxa_pure_virtual)$'

fail=0
count=0
for dir in loader macrofile lister labelmaker resident; do
  for src in "$root/$dir"/*.cpp; do
    [ -e "$src" ] || continue
    count=$((count + 1))
    obj="$out/$(basename "$src").o"
    if ! "$cxx" "${flags[@]}" -c "$src" -o "$obj"; then
      echo "FAIL $dir/$(basename "$src"): does not compile as 16-bit freestanding code"
      fail=1
      continue
    fi
    bad=$(nm -u "$obj" | awk '{print $2}' | grep -vE "$allowed" || true)
    if [ -n "$bad" ]; then
      echo "FAIL $dir/$(basename "$src"): needs $(echo $bad)"
      fail=1
    fi
    # Every x87 mnemonic begins with f; no integer one does.
    if objdump -d "$obj" | awk -F'\t' 'NF >= 3 {print $3}' | grep -qE '^f[a-z0-9]*( |$)'; then
      echo "FAIL $dir/$(basename "$src"): uses floating-point instructions"
      fail=1
    fi
  done
done
echo "checked $count portable sources"
[ "$count" -gt 0 ] || exit 1
exit $fail
