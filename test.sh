#!/usr/bin/env bash
# Runs every test: unit, byte-exact, picture, emulator and differential tests
# (host build with address and undefined-behaviour sanitizers), the fuzzers
# for their fixed budget and the performance report as a smoke step, then
# clang-tidy over the sources changed (scripts/lint --changed); the output
# ends with ctest's summary and the lint's line.
#
#   ./test.sh            run every test
#   ./test.sh --accept   first accept today's pictures as the golden files and
#                        make docs/screens and docs/fonts again
#                        (scripts/accept-goldens.sh), then run every test
#
# The four builds (firmware images, sanitized host tests, fuzz harnesses,
# optimised tools) run side by side, then the fuzzers side by side with the
# performance smoke beside them, then the tests; the builds', the fuzzers'
# and the smoke step's output is in out/test-*.log.
set -euo pipefail
cd "$(dirname "$0")"
accept=0
for arg in "$@"; do
  case "$arg" in
    --accept) accept=1 ;;
    -h|--help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;;
    *) echo "test.sh: unknown option '$arg' (see ./test.sh --help)" >&2; exit 2 ;;
  esac
done
./scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
mkdir -p out
. scripts/common.sh

# side NAME COMMAND...: runs COMMAND in the background, its output in
# out/test-NAME.log; `settle` waits for all and names each that failed.
names=()
pids=()
side() {
  local name=$1
  shift
  "$@" >"out/test-$name.log" 2>&1 &
  names+=("$name")
  pids+=($!)
}
settle() {
  local i failed=0
  for i in "${!pids[@]}"; do
    if ! wait "${pids[$i]}"; then
      tail -n 40 "out/test-${names[$i]}.log" >&2
      echo "failed: ${names[$i]} (full output in out/test-${names[$i]}.log)" >&2
      failed=1
    fi
  done
  names=()
  pids=()
  return $failed
}

build_host() { configure host && cmake --build --preset host -j"$jobs"; }
build_tools() { configure host-release && cmake --build build/host-release -j"$jobs" --target perfreport computebench; }

step "building side by side: firmware images, host tests (sanitizers on), fuzz harnesses, optimised tools"
side build-firmware ./scripts/build-firmware.sh
side build-host build_host
side build-fuzz tests/fuzz/run-fuzzers.sh build
side build-tools build_tools
settle || exit 1

if [ "$accept" = 1 ]; then
  log=out/accept.log
  : > "$log"
  ./scripts/accept-goldens.sh
fi

status=0
# The fuzzers side by side and the smoke step beside them, then the tests
# alone: each of the two gets the whole machine, so neither a fuzzer's
# per-input time-out nor a test's time limit depends on the other's load.
step "fuzzers (fixed budget) and performance report (smoke), side by side"
side fuzz tests/fuzz/run-fuzzers.sh run
# Smoke step: the performance table runs end to end (it prints figures and
# goals and never fails on timing); one run of each kind, beside the
# fuzzers, so its figures say nothing: for the figures that count run
# ./scripts/perf-report.sh alone.
side perf ./scripts/perf-report.sh --runs 1
settle || status=1
step "fuzzers"
cat out/test-fuzz.log
step "performance report (out/perf.txt, out/perf.json)"
cat out/test-perf.log

step "tests"
ctest --preset host -j"$jobs" || status=1
# clang-tidy over the sources this branch changed (on main: the last
# commit's), with the tree's checks; the whole tree is scripts/lint alone.
step "clang-tidy on what changed (scripts/lint --changed)"
./scripts/lint --changed || status=1
exit $status
