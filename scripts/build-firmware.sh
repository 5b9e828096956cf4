#!/usr/bin/env bash
# Cross-builds every firmware image of images.txt with the firmware preset
# (build/firmware), configuring it first only when it needs it.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh
jobs=$(nproc 2>/dev/null || echo 2)
configure firmware
cmake --build --preset firmware -j"$jobs"
