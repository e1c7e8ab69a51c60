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

# Every printed character, 32 a line, comes back out of the PDF's text as
# itself: the PDF's character codes are the PC's bytes, mapped back to
# Unicode. (FFh is left out: a no-break space, blank at the end of a line.)
python3 - "$work" <<'PY'
import sys
printed = bytes(range(0x21, 0x7F)) + bytes(range(0x80, 0xFF))
lines = [printed[i:i + 32] for i in range(0, len(printed), 32)]
open(f"{sys.argv[1]}/charset.prn", "wb").write(b"".join(line + b"\r\n" for line in lines))
open(f"{sys.argv[1]}/charset.txt", "w", encoding="utf-8").write(
    "".join(line.decode("cp437") + "\n" for line in lines))
PY
"$lptrender" -o "$work/charset.pdf" "$work/charset.prn"
pdftotext -raw "$work/charset.pdf" - 2>"$work/reader.err" | tr -d '\f' >"$work/charset.out"
pdfinfo "$work/charset.pdf" >/dev/null 2>>"$work/reader.err"
check "PDF text gives back every printed character" cmp -s "$work/charset.txt" "$work/charset.out"
check "PDF readers find no fault in it" [ ! -s "$work/reader.err" ]

# --- PNG preview ------------------------------------------------------------
"$lptrender" -o "$work/overlay.png" "$work/overlay.prn"
check "PNG exit status" [ $? -eq 0 ]
check "PNG is a letter page at 150 dpi" [ "$("$probe" "$work/overlay.png")" = "1275 1650" ]
"$lptrender" -r 300 -o "$work/overlay300.png" "$work/overlay.prn"
check "PNG at 300 dpi" [ "$("$probe" "$work/overlay300.png")" = "2550 3300" ]

# At 150 dpi a point is 150/72 pixels. The left margin is 18 pt, the first
# line's top 36 pt, a line 12 pt (25 px), a normal column 7.2 pt (15 px).
line_rows() { echo "$((75 + 25 * $1)) $((100 + 25 * $1))"; }
# The PDF, drawn by a PDF reader at the same resolution, puts the ink where
# the PNG does.
pdftoppm -r 150 -png -singlefile "$work/overlay.pdf" "$work/overlay-pdf"
for name in PNG PDF; do
    image=$work/overlay.png
    [ "$name" = PDF ] && image=$work/overlay-pdf.png
    # The border's hyphens fill columns 1 to 25: 52.5 px to 427.5 px. Each
    # hyphen's ink keeps within its cell, so the line's ink starts in the first
    # half of column 1 and ends in the second half of column 25.
    read -r _ _ x0 x1 <<<"$("$probe" "$image" $(line_rows 0))"
    check "$name: border line starts in column 1 ($x0)" within "$x0" 52 60
    check "$name: border line ends in column 25 ($x1)" within "$x1" 420 428
    read -r _ _ x0 x1 <<<"$("$probe" "$image" $(line_rows 27))"
    check "$name: last border line spans the same ($x0..$x1)" within "$x0" 52 60
    check "$name: last border line ends in column 25 ($x1)" within "$x1" 420 428
    # EDITOR in double width fills columns 5 to 16: 97.5 px to 277.5 px.
    read -r _ _ x0 x1 <<<"$("$probe" "$image" $(line_rows 26) 60 1275)"
    check "$name: title starts in column 5 ($x0)" within "$x0" 97 113
    check "$name: title ends in column 16 ($x1)" within "$x1" 262 278
    # A cell line's right bar stands right of the box's right bar by twice what
    # seven condensed characters exceed four normal ones: 1.35 pt, 2.8 px.
    read -r _ _ _ box_right <<<"$("$probe" "$image" $(line_rows 25))"
    read -r _ _ _ cell_right <<<"$("$probe" "$image" $(line_rows 2))"
    check "$name: cell bar drift ($box_right -> $cell_right)" within $((cell_right - box_right)) 1 5
    check "$name: box right bar in column 26 ($box_right)" within "$box_right" 427 443
done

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

# --- copies, long streams, pipes ------------------------------------------------
cat "$work/overlay.prn" "$work/overlay.prn" "$work/overlay.prn" >"$work/three.prn"
"$lptrender" -o "$work/three.pdf" "$work/three.prn"
check "three copies run on over two sheets" [ "$(page_count "$work/three.pdf")" = 2 ]
"$lptrender" --one-per-page -o "$work/three1.pdf" "$work/three.prn"
check "--one-per-page: a page a copy" [ "$(page_count "$work/three1.pdf")" = 3 ]
"$lptrender" --one-per-page -p fit -o "$work/three1fit.pdf" "$work/three.prn"
check "--one-per-page -p fit: pages of one copy" [ "$(page_size "$work/three1fit.pdf" | cut -d' ' -f2)" = 372 ]
check "--one-per-page -p fit: three of them" [ "$(page_count "$work/three1fit.pdf")" = 3 ]
check "each page holds its copy's title" \
    [ "$(pdftotext "$work/three1fit.pdf" - | grep -c 'E *D *I *T *O *R')" = 3 ]
# 2500 lines: a fitted page stops at 200 inches and the rest goes on.
yes $'row\r' | head -n 2500 >"$work/long.prn"
"$lptrender" -p fit -o "$work/long.pdf" "$work/long.prn"
check "fitted pages stop at 200 inches" [ "$(page_size "$work/long.pdf" | cut -d' ' -f2)" = 14400 ]
check "a long fitted stream takes three pages" [ "$(page_count "$work/long.pdf")" = 3 ]
# Memory does not grow with the input: 50,000 lines (about 2 MB) take no
# more than a few copies do, in every format that streams.
child_usage() { # child_usage FIELD ARGS...: one getrusage field of one run
    # In the sanitizer build freed memory is held back in a quarantine of
    # 256 MB, which would be counted as growth: none is kept for this.
    ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}quarantine_size_mb=0" python3 -c '
import resource, subprocess, sys
subprocess.run(sys.argv[2:], check=True, stdout=subprocess.DEVNULL)
print(getattr(resource.getrusage(resource.RUSAGE_CHILDREN), sys.argv[1]))' "$@"
}
peak_kib() { child_usage ru_maxrss "$@"; } # the peak resident memory, in KiB
python3 -c '
import sys
copy = open(sys.argv[1], "rb").read()
open(sys.argv[2], "wb").write(copy * (50000 // 28))' "$work/overlay.prn" "$work/huge.prn"
for format in pdf svg; do
    small=$(peak_kib "$lptrender" -o "$work/small.$format" "$work/three.prn")
    large=$(peak_kib "$lptrender" -o "$work/huge.$format" "$work/huge.prn")
    check "memory for 50k lines of $format ($small KiB -> $large KiB)" \
        [ "$large" -lt $((small + 8192)) ]
done
check "50k lines make 833 letter pages" [ "$(page_count "$work/huge.pdf")" = 833 ]
rm -f "$work"/huge.*
# Every page reuses the memory the page before it freed: thousands of pages
# touch hardly more memory than a few (here some 150 faults more). Page
# faults count that work; a run that gave each page's compression state back
# and asked for it again took 4000 to 140000 faults more for these 8000
# pages, depending on where its heap ended.
copies() { python3 -c 'import sys; sys.stdout.buffer.write(b"X\x0e\n" * int(sys.argv[1]))' "$1"; }
copies 30 >"$work/few.prn"
copies 8000 >"$work/many.prn"
few=$(child_usage ru_minflt "$lptrender" --one-per-page -o "$work/few.pdf" "$work/few.prn")
many=$(child_usage ru_minflt "$lptrender" --one-per-page -o "$work/many.pdf" "$work/many.prn")
check "page faults for 30 -> 8000 one-copy pages ($few -> $many)" [ "$many" -lt $((few + 2000)) ]
check "8000 copies make 7900 pages" [ "$(page_count "$work/many.pdf")" = 7900 ]
rm -f "$work"/many.pdf
cat "$work/three.prn" | "$lptrender" -o "$work/piped.svg"
check "a pipe is read to SVG" grep -q 'width="612pt" height="1584pt"' "$work/piped.svg"
check "the SVG defines the wide E's outline" grep -q '<symbol overflow="visible" id="c2-69">' \
    "$work/piped.svg"

# --- usage ------------------------------------------------------------------------
for help in -h --help; do
    "$lptrender" "$help" >"$work/help" 2>&1
    check "$help exit status" [ $? -eq 0 ]
    check "$help prints the usage" grep -q '^usage: lptrender' "$work/help"
    check "$help names --one-per-page" grep -q -- '--one-per-page' "$work/help"
done
"$lptrender" --version >"$work/version" 2>&1
check "--version exit status" [ $? -eq 0 ]
check "--version prints the version" grep -qx 'lptrender (vorn kit) [0-9]*\.[0-9]*\.[0-9]*' \
    "$work/version"

# --- failures ---------------------------------------------------------------------
# expect_failure DESCRIPTION MESSAGE_PATTERN ARGS...: exit status 1
# expect_usage DESCRIPTION MESSAGE_PATTERN ARGS...: exit status 2 and the hint
expect_status() {
    local want=$1 what=$2 pattern=$3
    shift 3
    "$lptrender" "$@" >"$work/out" 2>"$work/err" </dev/null
    local status=$?
    check "$what: exit status $status" [ "$status" -eq "$want" ]
    check "$what: message" grep -q "$pattern" "$work/err"
}
expect_failure() { expect_status 1 "$@"; }
expect_usage() {
    expect_status 2 "$@"
    check "$1: hint" grep -qx "Try 'lptrender --help' for more information." "$work/err"
    check "$1: two lines" [ "$(wc -l <"$work/err")" -eq 2 ]
}
expect_failure "missing input" "cannot read $work/missing.prn: No such file" \
    -o "$work/x.pdf" "$work/missing.prn"
check "no output left after a failed read" [ ! -e "$work/x.pdf" ]
expect_failure "directory as input" "cannot read $work: Is a directory" -o "$work/x.pdf" "$work"
expect_failure "unwritable output" "cannot write $work/no/such/dir.pdf: No such file" \
    -o "$work/no/such/dir.pdf" "$work/overlay.prn"
expect_usage "unknown extension" "cannot tell the format of '$work/out.txt'" \
    -o "$work/out.txt" "$work/overlay.prn"
expect_usage "no extension" "cannot tell the format" -o "$work/out" "$work/overlay.prn"
expect_usage "unknown page size" "unknown page size 'legal'" -p legal "$work/overlay.prn"
expect_usage "resolution out of range" "resolution '5000'" -r 5000 -o "$work/x.png" \
    "$work/overlay.prn"
expect_usage "two inputs" "only one input file" "$work/overlay.prn" "$work/overlay.prn"
expect_usage "unknown option" "option '-x' is not understood" -x "$work/overlay.prn"
expect_usage "unknown long option" "option '--colour' is not understood" --colour "$work/overlay.prn"
expect_usage "missing argument" "option '--page' needs an argument" "$work/overlay.prn" --page
expect_usage "bad input limit" "input limit '10Q'" --max-input=10Q "$work/overlay.prn"
: >"$work/empty.prn"
expect_failure "empty input" "empty.prn is empty" -o "$work/empty.pdf" "$work/empty.prn"
check "no PDF for empty input" [ ! -e "$work/empty.pdf" ]
printf '\r\n\x0e\x1b\n' >"$work/blank.prn"
expect_failure "nothing printable" "holds nothing a printer would print" -o "$work/blank.pdf" \
    "$work/blank.prn"
# The limit holds for a file and for a pipe, which is never read to its end.
expect_failure "input over the limit" "noise.prn is larger than the input limit of 1024 bytes" \
    --max-input=1K -o "$work/big.pdf" "$work/noise.prn"
check "no output over the limit" [ ! -e "$work/big.pdf" ]
yes | "$lptrender" --max-input=1M -o "$work/big.svg" 2>"$work/err"
check "endless pipe over the limit: exit status" [ $? -eq 1 ]
check "endless pipe over the limit: message" \
    grep -q "standard input is larger than the input limit of 1048576 bytes" "$work/err"
"$lptrender" --max-input=20K -o "$work/within.pdf" "$work/noise.prn"
check "a raised limit takes the input" [ $? -eq 0 ]
# An image over 32767 pixels a side or 256 MiB is refused, with the highest
# resolution that would do.
while IFS='|' read -r what reason remedy args; do
    # shellcheck disable=SC2086 # the arguments are words
    expect_failure "PNG $what" \
        "^lptrender: cannot write $work/big.png: the image would $reason; $remedy\$" \
        -o "$work/big.png" $args
    check "PNG $what: no image left" [ ! -e "$work/big.png" ]
done <<CASES
too tall|be larger than 32767 pixels|choose a lower resolution with -r (378 dpi or less for this input)|-r 600 $work/noise.prn
over the memory budget|take 257 MiB, more than the 256 MiB an image may take|choose a lower resolution with -r (599 dpi or less for this input)|-r 600 $work/three.prn
too many pages|be larger than 32767 pixels|even at 10 dpi its pages make too large an image: write a PDF or SVG instead|-r 10 --one-per-page $work/many.prn
CASES
if [ -w /dev/full ]; then
    "$lptrender" "$work/overlay.prn" >/dev/full 2>"$work/err"
    check "full standard output: non-zero exit" [ $? -ne 0 ]
    check "full standard output: message" \
        grep -qx "lptrender: cannot write standard output: No space left on device" "$work/err"
    # A full disk in every format, as the output file names it.
    for format in pdf png svg; do
        ln -s /dev/full "$work/full.$format"
        expect_failure "full disk, $format" \
            "^lptrender: cannot write $work/full.$format: No space left on device$" \
            -o "$work/full.$format" "$work/overlay.prn"
    done
fi

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
