#!/usr/bin/env bash
# Disassembles the code of each DOS program as 16-bit code and fails on any
# floating-point (x87) instruction: the programs must run on a 386 without
# a coprocessor. Every x87 mnemonic begins with f; no integer one does.
# usage: check_no_float.sh PROGRAM.elf...
set -uo pipefail
fail=0
for elf in "$@"; do
  listing=$(objdump -d -M i8086 "$elf" | awk -F'\t' 'NF >= 3 {print $3}')
  count=$(printf '%s\n' "$listing" | grep -c .)
  if [ "$count" -lt 50 ]; then
    echo "FAIL $(basename "$elf"): only $count instructions disassembled"
    fail=1
    continue
  fi
  float=$(printf '%s\n' "$listing" | grep -E '^f[a-z0-9]*( |$)' | sort -u | tr '\n' ' ')
  if [ -n "$float" ]; then
    echo "FAIL $(basename "$elf"): floating-point instructions: $float"
    fail=1
  else
    echo "ok   $(basename "$elf"): $count instructions, none of them x87"
  fi
done
exit $fail
