#!/usr/bin/env bash
# Renders the label overlay and other byte streams with the built lptrender
# and checks what comes out: page sizes, image sizes, where the ink falls,
# and the messages and exit statuses of the failures.
#   render_test.sh LPTRENDER PNG_PROBE
set -uo pipefail
lptrender=$1
probe=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
passes=0

pass() { passes=$((passes + 1)); }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() { # check DESCRIPTION COMMAND...
    local what=$1
    shift
    if "$@"; then pass; else fail "$what"; fi
}
# Is the integer $1 within [$2, $3]?
within() { [ "$1" -ge "$2" ] && [ "$1" -le "$3" ]; }

# The overlay for title EDITOR: {SI} {DC2} {SO} are 0Fh 12h 0Eh, lines end CR LF.
overlay_listing() {
    cat <<'LISTING'
 ------------------------- 
|      --------------     |
| {SI}INDEX  {DC2}|              |{SI}       {DC2}|
| {SI}       {DC2}|              |{SI}       {DC2}|
| {SI}HELP   {DC2}|              |{SI}SAVE   {DC2}|
| {SI}-------{DC2}|              |{SI}-------{DC2}|
| {SI}PRINT  {DC2}|              |{SI}       {DC2}|
| {SI}       {DC2}|              |{SI}       {DC2}|
| {SI}QUIT   {DC2}|              |{SI}LOAD   {DC2}|
| {SI}       {DC2}|              |{SI}       {DC2}|
| {SI}-------{DC2}|              |{SI}-------{DC2}|
| {SI}FIND   {DC2}|              |{SI}       {DC2}|
| {SI}       {DC2}|              |{SI}       {DC2}|
| {SI}NEXT   {DC2}|              |{SI}       {DC2}|
| {SI}-------{DC2}|              |{SI}-------{DC2}|
| {SI}       {DC2}|              |{SI}       {DC2}|
| {SI}       {DC2}|              |{SI}       {DC2}|
| {SI}       {DC2}|              |{SI}       {DC2}|
| {SI}       {DC2}|              |{SI}       {DC2}|
| {SI}-------{DC2}|              |{SI}-------{DC2}|
| {SI}       {DC2}|              |{SI}       {DC2}|
| {SI}       {DC2}|              |{SI}EXIT   {DC2}|
| {SI}       {DC2}|              |{SI}       {DC2}|
| {SI}       {DC2}|              |{SI}DOS    {DC2}|
|      --------------     |
|                         |
|   {SO}EDITOR
 ------------------------- 
LISTING
}
overlay_listing | sed -e 's/{SI}/\x0f/g' -e 's/{DC2}/\x12/g' -e 's/{SO}/\x0e/g' -e 's/$/\r/' \
    >"$work/overlay.prn"
check "overlay fixture is 28 lines" [ "$(grep -c $'\r$' "$work/overlay.prn")" -eq 28 ]

page_size() { pdfinfo "$1" 2>/dev/null | sed -n 's/^Page size: *\([0-9.]*\) x \([0-9.]*\) pts.*/\1 \2/p'; }
page_count() { pdfinfo "$1" 2>/dev/null | sed -n 's/^Pages: *//p'; }

# --- PDF at true size ------------------------------------------------------
"$lptrender" -o "$work/overlay.pdf" "$work/overlay.prn"
check "PDF exit status" [ $? -eq 0 ]
check "PDF is a US Letter page" [ "$(page_size "$work/overlay.pdf")" = "612 792" ]
check "PDF has one page" [ "$(page_count "$work/overlay.pdf")" = 1 ]
# Fitted: 19 normal (7.2 pt) and 14 condensed (72/17.1 pt) characters wide,
# 28 lines of 12 pt, a quarter inch of margin all round.
"$lptrender" -p fit -o "$work/fit.pdf" "$work/overlay.prn"
read -r fit_w fit_h <<<"$(page_size "$work/fit.pdf")"
check "fitted page width ($fit_w)" awk -v w="$fit_w" 'BEGIN { exit !(w > 231.7 && w < 231.8) }'
check "fitted page height ($fit_h)" [ "$fit_h" = 372 ]
"$lptrender" -p a4 -o "$work/a4.pdf" "$work/overlay.prn"
read -r a4_w a4_h <<<"$(page_size "$work/a4.pdf")"
check "A4 page ($a4_w x $a4_h)" awk -v w="$a4_w" -v h="$a4_h" \
    'BEGIN { exit !(w > 595.2 && w < 595.3 && h > 841.8 && h < 841.9) }'
check "PDF text holds the title" grep -q 'E *D *I *T *O *R' <(pdftotext "$work/overlay.pdf" -)
check "PDF text holds a label" grep -q 'INDEX' <(pdftotext "$work/overlay.pdf" -)

# --- PNG preview ------------------------------------------------------------
"$lptrender" -o "$work/overlay.png" "$work/overlay.prn"
check "PNG exit status" [ $? -eq 0 ]
check "PNG is a letter page at 150 dpi" [ "$("$probe" "$work/overlay.png")" = "1275 1650" ]
"$lptrender" -r 300 -o "$work/overlay300.png" "$work/overlay.prn"
check "PNG at 300 dpi" [ "$("$probe" "$work/overlay300.png")" = "2550 3300" ]

# At 150 dpi a point is 150/72 pixels. The left margin is 18 pt, the first
# line's top 36 pt, a line 12 pt (25 px), a normal column 7.2 pt (15 px).
line_rows() { echo "$((75 + 25 * $1)) $((100 + 25 * $1))"; }
# The border's hyphens fill columns 1 to 25: 52.5 px to 427.5 px. Each
# hyphen's ink keeps within its cell, so the line's ink starts in the first
# half of column 1 and ends in the second half of column 25.
read -r _ _ x0 x1 <<<"$("$probe" "$work/overlay.png" $(line_rows 0))"
check "border line starts in column 1 ($x0)" within "$x0" 52 60
check "border line ends in column 25 ($x1)" within "$x1" 420 428
read -r _ _ x0 x1 <<<"$("$probe" "$work/overlay.png" $(line_rows 27))"
check "last border line spans the same ($x0..$x1)" within "$x0" 52 60
check "last border line ends in column 25 ($x1)" within "$x1" 420 428
# EDITOR in double width fills columns 5 to 16: 97.5 px to 277.5 px.
read -r _ _ x0 x1 <<<"$("$probe" "$work/overlay.png" $(line_rows 26) 60 1275)"
check "title starts in column 5 ($x0)" within "$x0" 97 113
check "title ends in column 16 ($x1)" within "$x1" 262 278
# A cell line's right bar stands right of the box's right bar by twice what
# seven condensed characters exceed four normal ones: 1.35 pt, 2.8 px.
read -r _ _ _ box_right <<<"$("$probe" "$work/overlay.png" $(line_rows 25))"
read -r _ _ _ cell_right <<<"$("$probe" "$work/overlay.png" $(line_rows 2))"
check "cell bar drift ($box_right -> $cell_right)" within $((cell_right - box_right)) 1 5
check "box right bar in column 26 ($box_right)" within "$box_right" 427 443

# --- SVG --------------------------------------------------------------------
"$lptrender" -o "$work/overlay.SVG" "$work/overlay.prn"
check "SVG exit status" [ $? -eq 0 ]
check "SVG is a letter page in points" grep -q 'width="612pt" height="792pt"' "$work/overlay.SVG"

# --- standard input and output ------------------------------------------------
"$lptrender" <"$work/overlay.prn" >"$work/stdout.pdf"
check "stdin to stdout exit status" [ $? -eq 0 ]
check "stdout is the same PDF page" [ "$(page_size "$work/stdout.pdf")" = "612 792" ]
"$lptrender" - <"$work/overlay.prn" >"$work/dash.pdf"
check "'-' reads standard input" [ "$(page_count "$work/dash.pdf")" = 1 ]

# --- any byte stream ------------------------------------------------------------
# Every byte value, many times over, and 130 lines: three letter sheets.
python3 -c '
import sys
sys.stdout.buffer.write(bytes(range(256)) * 40 + b"row\r\n" * 130)' >"$work/noise.prn"
"$lptrender" -o "$work/noise.pdf" "$work/noise.prn"
check "noise renders" [ $? -eq 0 ]
noise_pages=$(page_count "$work/noise.pdf")
check "noise fills more than two sheets ($noise_pages)" within "${noise_pages:-0}" 3 99
"$lptrender" -o "$work/noise.png" "$work/noise.prn"
read -r noise_w noise_h <<<"$("$probe" "$work/noise.png")"
check "noise PNG stacks its sheets ($noise_w x $noise_h)" \
    [ "$noise_w $noise_h" = "1275 $((1650 * noise_pages))" ]
: >"$work/empty.prn"
"$lptrender" -o "$work/empty.pdf" "$work/empty.prn"
check "empty input gives one blank page" [ "$(page_count "$work/empty.pdf")" = 1 ]

# --- usage ------------------------------------------------------------------------
"$lptrender" -h >"$work/help" 2>&1
check "-h exit status" [ $? -eq 0 ]
check "-h prints the usage" grep -q '^usage: lptrender' "$work/help"

# --- failures ---------------------------------------------------------------------
# expect_failure DESCRIPTION MESSAGE_PATTERN ARGS...
expect_failure() {
    local what=$1 pattern=$2
    shift 2
    "$lptrender" "$@" >"$work/out" 2>"$work/err" </dev/null
    local status=$?
    check "$what: non-zero exit" [ "$status" -ne 0 ]
    check "$what: message" grep -q "$pattern" "$work/err"
}
expect_failure "missing input" "cannot read $work/missing.prn: No such file" \
    -o "$work/x.pdf" "$work/missing.prn"
check "no output left after a failed read" [ ! -e "$work/x.pdf" ]
expect_failure "directory as input" "cannot read $work: Is a directory" -o "$work/x.pdf" "$work"
expect_failure "unwritable output" "cannot write $work/no/such/dir.pdf: No such file" \
    -o "$work/no/such/dir.pdf" "$work/overlay.prn"
expect_failure "unknown extension" "cannot tell the format of '$work/out.txt'" \
    -o "$work/out.txt" "$work/overlay.prn"
expect_failure "no extension" "cannot tell the format" -o "$work/out" "$work/overlay.prn"
expect_failure "unknown page size" "unknown page size 'legal'" -p legal "$work/overlay.prn"
expect_failure "resolution out of range" "resolution '5000'" -r 5000 -o "$work/x.png" \
    "$work/overlay.prn"
expect_failure "two inputs" "only one input file" "$work/overlay.prn" "$work/overlay.prn"
expect_failure "unknown option" "usage: lptrender" -x "$work/overlay.prn"
expect_failure "PNG too tall" "larger than 32767 pixels" -r 600 -o "$work/tall.png" \
    "$work/noise.prn"
check "no PNG left after a failed render" [ ! -e "$work/tall.png" ]
if [ -w /dev/full ]; then
    "$lptrender" "$work/overlay.prn" >/dev/full 2>"$work/err"
    check "full standard output: non-zero exit" [ $? -ne 0 ]
    check "full standard output: message" grep -q "cannot write standard output" "$work/err"
fi

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
