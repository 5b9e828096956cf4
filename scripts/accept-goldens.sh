#!/usr/bin/env bash
# Accepts today's pictures as the expected ones: every golden-file test runs
# with DB_ACCEPT_GOLDEN=1 and writes its actual output over its golden file
# (tests/support/golden.h), then the README's screens, animations and font
# sheets (docs/screens, docs/fonts) and the scenarios' reference pictures
# (scenarios/*/) are made again from the same sources.
# Run it through `./test.sh --accept`, which then runs every test once more.
# Look at `git diff --stat` and the pictures before committing them.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 6 ] && jobs=6
mkdir -p out
log=${log:-out/accept.log}
. scripts/common.sh
. scripts/images.sh

step "building firmware images, host tests and tools"
logged ./scripts/build-firmware.sh
logged configure host
logged cmake --build --preset host -j"$jobs"
logged configure host-release
logged cmake --build --preset host-release -j"$jobs" --target boardsim fontsheet

step "rewriting golden files (DB_ACCEPT_GOLDEN=1)"
# Other failures are reported here and again by the test run that follows.
DB_ACCEPT_GOLDEN=1 ctest --preset host -j"$jobs" >>"$log" 2>&1 || true

step "screens, animations and font sheets of the README (docs/)"
bin=build/host-release
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for img in $(image_names); do
  [ -z "$(image_field "$img" twin)" ] || continue
  "$bin/sim/boardsim/boardsim" --image "$(image_elf "$img")" --out "$tmp/$img" --cycles 1 --no-vcd \
    --view-madctl "$(image_field "$img" view)" >>"$log"
  cp "$tmp/$img/run.gif" "docs/screens/$img-run.gif"
done
# The still screens are the host-run goldens: the emulator tests prove the
# real images show the same pictures.
for shot in gfxdemo-scene gfxdemo-magenta textdemo-title textdemo-text; do
  cp "tests/hostrun/golden/$shot.png" "docs/screens/$shot.png"
done
"$bin/sim/fonts/fontsheet" "$tmp/fonts" >>"$log"
cp "$tmp"/fonts/font-*.png docs/fonts/

step "reference pictures of the scenarios (scenarios/*/)"
for img in $(image_names); do
  scenario=$(image_field "$img" scenario)
  [ -n "$scenario" ] || continue
  "$bin/sim/boardsim/boardsim" --scenario "$scenario" --image "$(image_elf "$img")" \
    --out "$tmp/scenario-$img" --update >>"$log" || true
done

git status --short -- tests docs scenarios 2>/dev/null | sed 's/^/  /' || true
