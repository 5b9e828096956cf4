#!/usr/bin/env bash
# Cross-builds both firmware images with the firmware preset (build/firmware).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset firmware
cmake --build --preset firmware -j"$jobs"
