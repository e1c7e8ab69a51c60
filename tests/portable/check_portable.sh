#!/usr/bin/env bash
# Inspects the 16-bit objects of each portable core, as the build compiled
# them with the DOS flags: no heap, no exceptions, no stdio, no helper
# routines from libgcc (which exist only as 32-bit code) and no
# floating-point instructions.
# usage: check_portable.sh CORE=OBJ[:OBJ...]...
set -uo pipefail
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Symbols a portable core may ask the platform for: the few the DOS start-up
# code provides for what the compiler emits on its own.
allowed='^(memcpy|memset|memmove|memcmp|memchr|strlen|__cxa_pure_virtual)$'

fail=0
count=0
for group in "$@"; do
  name=${group%%=*}
  IFS=: read -r -a objs <<<"${group#*=}"
  missing=0
  for obj in "${objs[@]}"; do
    if [ ! -f "$obj" ]; then
      echo "FAIL $name: $obj not built (build the target portable_check first)"
      fail=1
      missing=1
      continue
    fi
    count=$((count + 1))
    # Every x87 mnemonic begins with f; no integer one does.
    if objdump -d -m i8086 "$obj" | awk -F'\t' 'NF >= 3 {print $3}' | grep -qE '^f[a-z0-9]*( |$)'; then
      echo "FAIL $name $(basename "$obj"): uses floating-point instructions"
      fail=1
    fi
  done
  [ "$missing" -eq 0 ] || continue
  # The objects of a core are linked together, so a call from one of its
  # files to another is not a missing symbol.
  ld -m elf_i386 -r -o "$out/$name.o" "${objs[@]}" || { echo "FAIL $name: objects do not link"; fail=1; continue; }
  bad=$(nm -u "$out/$name.o" | awk '{print $2}' | grep -vE "$allowed" || true)
  if [ -n "$bad" ]; then
    echo "FAIL $name: needs $(echo $bad)"
    fail=1
  fi
done
echo "checked $count portable objects in $# cores"
[ "$count" -gt 0 ] || exit 1
exit $fail
