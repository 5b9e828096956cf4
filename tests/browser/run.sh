#!/usr/bin/env bash
# One browser test case: run.sh report|live|fault|controls (ctest sets BOARDSIM,
# FAULT_ELF_TOOL, FIRMWARE_DIR and WORK_DIR). Exit 77 (skipped) only when
# Chromium or Node.js/npm is not installed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
case=${1:?usage: run.sh report|live|fault|controls}
if ! command -v chromium >/dev/null 2>&1; then
  echo "SKIPPED: no chromium on PATH (scripts/install-deps.sh installs Debian's)"
  exit 77
fi
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  echo "SKIPPED: no node/npm on PATH (scripts/install-deps.sh installs Debian's)"
  exit 77
fi
if [ ! -f "$here/node_modules/puppeteer-core/package.json" ]; then
  echo "tests/browser/node_modules is missing: run 'npm ci --prefix tests/browser' (scripts/install-deps.sh does)" >&2
  exit 1
fi
rm -rf "$WORK_DIR"
mkdir -p "$WORK_DIR"
exec node "$here/$case.test.mjs"
