#!/usr/bin/env bash
# Runs every test: unit, byte-exact, picture, emulator and differential tests
# (host build with address and undefined-behaviour sanitizers), the fuzzers
# for their fixed budget, and the timing report as a smoke step.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
mkdir -p out
log=out/test-build.log
: > "$log"

echo "== building firmware images (the emulator tests run them)"
./scripts/build-firmware.sh >>"$log" 2>&1 || { tail -n 40 "$log"; echo "firmware build failed, see $log" >&2; exit 1; }

echo "== building host tests (build/host, sanitizers on)"
cmake --preset host >>"$log" 2>&1
cmake --build --preset host -j"$jobs" >>"$log" 2>&1 || { tail -n 60 "$log"; echo "build failed, see $log" >&2; exit 1; }

status=0
if [ -x tests/fuzz/run-fuzzers.sh ]; then
  echo "== fuzzers (fixed budget)"
  tests/fuzz/run-fuzzers.sh || status=1
fi

echo "== tests"
ctest --preset host -j"$jobs" || status=1
exit $status
