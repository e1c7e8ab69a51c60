#!/usr/bin/env bash
# Builds everything and runs every test: unit and end-to-end tests of both
# targets (Linux and DOS under DOSBox), through ctest.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh test

jobs=$(nproc)
# ccache (a test package) keeps what each tree compiled for the next run; a
# fresh machine starts with an empty cache and gains nothing the first time.
launcher=(-DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER=)
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# Each stage's time goes to the log, so that a slow run shows where it went.
stage_start=$SECONDS
stage_done() { # stage_done NAME
  echo "test.sh: $1 took $((SECONDS - stage_start)) s (${SECONDS} s in all)"
  stage_start=$SECONDS
}

# What the run leaves behind goes when it ends, however it ends.
fuzz_pid=
fuzz_log=$(mktemp)
sanitizer_logs=$(mktemp -d)
cleanup() {
  [ -z "$fuzz_pid" ] || kill -- -"$fuzz_pid" 2>/dev/null || true
  rm -rf "$fuzz_log" "$sanitizer_logs"
}
trap cleanup EXIT

cmake --preset default "${launcher[@]}"
cmake --build build -j"$jobs"
stage_done "the plain build"

# Fuzzing: a bounded run of each libFuzzer target (clang), from the seed
# corpora and every input that once crashed; a crash fails the run. Each
# target that tests/fuzz/CMakeLists.txt lists runs for KIT_FUZZ_SECONDS
# (the fuzz preset's 20 seconds), as many at a time as there are CPUs: a
# check on every run, not a hunt (README says how to fuzz for hours).
# The presets are in CMakePresets.json. The fuzzers run beside the plain
# tests, at the lowest priority: those tests mostly wait (on terminals,
# time-outs, DOSBox), and the fuzzers take the processor time they leave.
# A run is bounded in seconds, not in work, so this costs the fuzzing some
# executions and the whole run no time.
cmake --preset fuzz "${launcher[@]}"
cmake --build build-fuzz -j"$jobs" --target fuzz_targets
stage_done "the fuzz build"
# A process group of their own, so that an early end stops every fuzzer.
setsid nice -n 19 ctest --test-dir build-fuzz -L fuzz --output-on-failure --no-tests=error \
  -j"$jobs" >"$fuzz_log" 2>&1 &
fuzz_pid=$!

ctest --test-dir build --output-on-failure --no-tests=error -j"$jobs"
stage_done "the plain tests"
fuzz_status=0
wait "$fuzz_pid" || fuzz_status=$?
fuzz_pid=
cat "$fuzz_log"
stage_done "the rest of the fuzzing"
[ "$fuzz_status" -eq 0 ] || exit "$fuzz_status"

# The host tests again, built with AddressSanitizer and UndefinedBehavior-
# Sanitizer. Every report ends the process that made it with a failure
# status (86 AddressSanitizer, 87 UBSan); address reports are also written
# to a log of their own, so that one from a daemon or a child process that
# no test waits on still fails the run.
export ASAN_OPTIONS="halt_on_error=1:exitcode=86:detect_leaks=1:log_path=$sanitizer_logs/asan"
export UBSAN_OPTIONS="halt_on_error=1:exitcode=87:print_stacktrace=1:log_path=$sanitizer_logs/ubsan"
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizer/lsan.supp:print_suppressions=0"
cmake --preset asan "${launcher[@]}"
cmake --build build-asan -j"$jobs"
stage_done "the sanitizer build"
sanitized_status=0
ctest --test-dir build-asan --output-on-failure --no-tests=error -j"$jobs" || sanitized_status=$?
stage_done "the sanitizer tests"
if compgen -G "$sanitizer_logs/*" >/dev/null; then
  echo "sanitizer reports:" >&2
  cat "$sanitizer_logs"/* >&2
  exit 1
fi
[ "$sanitized_status" -eq 0 ] || exit "$sanitized_status"
unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS
