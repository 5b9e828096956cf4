#!/usr/bin/env bash
# Runs one scenario of scenarios/ with boardsim, as a person runs it; skipped
# (exit 77) when its firmware image has not been built yet.
#   run_scenario.sh BOARDSIM SCENARIO IMAGE OUT
set -euo pipefail
boardsim=$1 scenario=$2 image=$3 out=$4
if [ ! -f "$image" ]; then
  echo "$image is not built (./scripts/build-firmware.sh): scenario skipped"
  exit 77
fi
exec "$boardsim" --scenario "$scenario" --image "$image" --out "$out" --junit "$out/junit.xml"
