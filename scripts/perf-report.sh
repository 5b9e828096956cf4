#!/usr/bin/env bash
# The performance table of the firmware images (every image of images.txt) in
# one command: builds the images (build/firmware) and the optimised emulator
# tools (build/host-release), runs them on the emulated board and writes
# out/perf.txt (the table)
# and out/perf.json (the same figures for scripts). Options are perfreport's
# (--runs N, --cycles N). It reports and never
# judges: the goals are printed beside the figures, and only a failed build,
# a faulting image or an unwritable file makes it fail.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
mkdir -p out
log=out/perf-build.log
: > "$log"
. scripts/common.sh
if ! { ./scripts/build-firmware.sh && configure host-release &&
       cmake --build build/host-release -j"$jobs" --target perfreport computebench; } >>"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "perf-report: build failed (full output in $log)" >&2
  exit 1
fi
build/host-release/sim/perf/perfreport --firmware build/firmware --json out/perf.json "$@" | tee out/perf.txt
