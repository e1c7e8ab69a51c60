#!/usr/bin/env bash
# Compiles every portable source as 16-bit real-mode code, the way the DOS
# build does, and checks each group of objects that goes into one program:
# no heap, no exceptions, no stdio, no helper routines from libgcc (which
# exist only as 32-bit code) and no floating-point instructions.
# usage: check_portable.sh SOURCE_ROOT CXX
set -uo pipefail
root=$1
cxx=${2:-g++}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

flags=(-std=c++20 -m16 -march=i386 -Os -ffreestanding -fno-exceptions -fno-rtti
       -fno-asynchronous-unwind-tables -fno-threadsafe-statics -fno-pie -fno-pic
       -Wall -Wextra -Werror -I"$root")

# Symbols a portable group may ask the platform for: the platform entry
# points it is written against, and the few the DOS start-up code provides
# for what the compiler emits on its own.
allowed='^(memcpy|memset|memmove|memcmp|memchr|__cxa_pure_virtual)$'

# One group per program part: the objects of a group are linked together,
# so a call from one of its files to another is not a missing symbol.
groups=("vorn:loader macrofile lister" "labelmaker:labelmaker" "resident:resident macrofile loader lister")

fail=0
count=0
for group in "${groups[@]}"; do
  name=${group%%:*}
  objs=()
  for dir in ${group#*:}; do
    for src in "$root/$dir"/*.cpp; do
      [ -e "$src" ] || continue
      count=$((count + 1))
      obj="$out/$dir-$(basename "$src").o"
      if ! "$cxx" "${flags[@]}" -c "$src" -o "$obj"; then
        echo "FAIL $dir/$(basename "$src"): does not compile as 16-bit freestanding code"
        fail=1
        continue
      fi
      objs+=("$obj")
      # Every x87 mnemonic begins with f; no integer one does.
      if objdump -d -m i8086 "$obj" | awk -F'\t' 'NF >= 3 {print $3}' | grep -qE '^f[a-z0-9]*( |$)'; then
        echo "FAIL $dir/$(basename "$src"): uses floating-point instructions"
        fail=1
      fi
    done
  done
  [ ${#objs[@]} -gt 0 ] || continue
  ld -m elf_i386 -r -o "$out/$name.o" "${objs[@]}" || { echo "FAIL $name: objects do not link"; fail=1; continue; }
  bad=$(nm -u "$out/$name.o" | awk '{print $2}' | grep -vE "$allowed" || true)
  if [ -n "$bad" ]; then
    echo "FAIL $name: needs $(echo $bad)"
    fail=1
  fi
done
echo "checked $count portable sources"
[ "$count" -gt 0 ] || exit 1
exit $fail
