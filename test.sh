#!/usr/bin/env bash
# Runs every test: unit, byte-exact, picture, emulator and differential tests
# (host build with address and undefined-behaviour sanitizers), the fuzzers
# for their fixed budget and the performance report as a smoke step; the
# output ends with ctest's summary.
#
#   ./test.sh            run every test
#   ./test.sh --accept   first accept today's pictures as the golden files and
#                        make docs/screens and docs/fonts again
#                        (scripts/accept-goldens.sh), then run every test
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
log=out/test-build.log
: > "$log"

. scripts/common.sh

step "building firmware images (the emulator tests run them)"
logged ./scripts/build-firmware.sh

step "building host tests (build/host, sanitizers on)"
logged cmake --preset host
logged cmake --build --preset host -j"$jobs"

if [ "$accept" = 1 ]; then
  log=out/accept.log
  : > "$log"
  ./scripts/accept-goldens.sh
  log=out/test-build.log
fi

status=0
step "fuzzers (fixed budget)"
tests/fuzz/run-fuzzers.sh || status=1

# Smoke step: the performance table runs end to end (it prints figures and
# goals and never fails on timing); one run of each kind, for the figures
# that count run ./scripts/perf-report.sh alone.
step "performance report (out/perf.txt, out/perf.json)"
./scripts/perf-report.sh --runs 1 || status=1

step "tests"
ctest --preset host -j"$jobs" || status=1

exit $status
