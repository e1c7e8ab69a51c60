#!/usr/bin/env bash
# The vim files for macro files: vim loads them without an
# error, takes a *.mac with definitions for a macro file and leaves an
# assembly *.mac alone, and colours the parts of a definition as such.
#   vim_syntax_test.sh VIM_DIR
set -uo pipefail
vim_dir=$1
command -v vim >/dev/null ||
  { echo "FAIL: vim is missing; scripts/install-deps.sh test installs it"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/keys.mac" <<'MAC'
Remarks: every line that does not begin with "<".
<F3>="echo \"hi\"\tthere\q<Return>"      after the quote
<Shift F5>
   =
   "first line
second line"                             three lines
<F6>="<"><\>"                            quote, backslash
MAC
printf '; an assembly file\n\tmov ax, 1\n' >"$work/start.mac"

# Each case: line, the text to look at (its first column counts), the
# syntax group expected there.
cat >"$work/cases" <<'CASES'
1	Remarks	vornmacRemark
2	<F3>	vornmacTrigger
2	=	vornmacEquals
2	echo	vornmacText
2	\"	vornmacEscape
2	\t	vornmacKnownEscape
2	\q	vornmacEscape
2	<Return>	vornmacKey
2	after	vornmacTail
3	<Shift F5>	vornmacTrigger
4	=	vornmacEquals
5	first	vornmacText
6	second	vornmacText
6	three	vornmacTail
7	<">	vornmacKey
7	<\>	vornmacKey
7	quote	vornmacTail
CASES

cat >"$work/check.vim" <<'VIM'
let s:out = ['filetype ' . &filetype, 'syntax ' . get(b:, 'current_syntax', '')]
for s:case in readfile($WORK . '/cases')
  let [s:line, s:text, s:group] = split(s:case, "\t")
  let s:col = stridx(getline(s:line), s:text) + 1
  let s:got = s:col > 0 ? synIDattr(synID(s:line, s:col, 1), 'name') : 'not found'
  if s:got !=# s:group
    call add(s:out, printf('line %s "%s": %s, not %s', s:line, s:text, s:got, s:group))
  endif
endfor
edit $WORK/start.mac
call add(s:out, 'assembly ' . &filetype)
call writefile(s:out, $WORK . '/result')
qall!
VIM

# -es keeps vim off the terminal; an error in the files shows up in the
# messages, which -V1 sends to a log.
WORK=$work vim -u NONE -N -es -V1"$work/messages" --cmd "set rtp^=$vim_dir" --cmd 'filetype on' \
  --cmd 'syntax on' -S "$work/check.vim" "$work/keys.mac"
status=$?
failures=0
if [ $status -ne 0 ] || grep -E '^E[0-9]+:|Error detected' "$work/messages"; then
  echo "FAIL: vim ended with status $status"
  failures=1
fi
expected=$'filetype vornmac\nsyntax vornmac\nassembly asm'
if [ "$(cat "$work/result" 2>/dev/null)" != "$expected" ]; then
  echo "FAIL: got"
  cat "$work/result"
  failures=1
fi
[ $failures -eq 0 ] && echo "vim syntax: all checks passed"
[ $failures -eq 0 ]
