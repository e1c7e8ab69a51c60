#!/usr/bin/env bash
# Every C++ source of the kit in the house style (.clang-format at the top):
# names the files that are not, and fails.
set -euo pipefail
clang_format=$1
top=$2
cd "$top"
mapfile -d '' files < <(find . \( -path './build*' -o -path './.git' \) -prune -o \
  -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
"$clang_format" --dry-run --Werror "${files[@]}"
echo "clang-format: ${#files[@]} files in style"
