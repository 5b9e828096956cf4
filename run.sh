#!/usr/bin/env bash
# Builds everything and runs both firmware images, leaving the results in out/:
#   out/gfxdemo/, out/textdemo/   the real ARM images in the board emulator:
#                                 screenshots, animation, link trace, VCD, report
#   out/host/gfxdemo/, out/host/textdemo/
#                                 the same sources run against the host board
#   out/fonts/                    font sheets of every font in the firmware
#   out/images/                   the firmware images (.elf .hex .cyacd .map) and size reports
#   out/scenarios/                both images' scenarios (scenarios/*.yaml): JUnit results, pictures of a mismatch
#
# ./run.sh gfxdemo (or textdemo) [options] is the edit-run loop instead:
# rebuild that image only and run it (scripts/run-image.sh; ./run.sh --help).
set -euo pipefail
cd "$(dirname "$0")"
if [ $# -gt 0 ]; then
  exec ./scripts/run-image.sh "$@"
fi
./scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
mkdir -p out
log=out/build.log
: > "$log"

. scripts/common.sh

step "building host tools and emulator (build/host-release)"
logged cmake --preset host-release
logged cmake --build --preset host-release -j"$jobs"

step "building firmware images (build/firmware)"
logged ./scripts/build-firmware.sh

bin=build/host-release
fw=build/firmware

step "firmware images and sizes (out/images)"
mkdir -p out/images
for img in gfxdemo textdemo gfxdemo-gpio textdemo-gpio; do
  dir=${img%-gpio}  # the GPIO-link images are built beside their twins
  for ext in elf hex cyacd map size.txt size.json; do
    cp "$fw/$dir/$img.$ext" out/images/
  done
  cat "out/images/$img.size.txt"
done

step "host runs in virtual time (out/host)"
"$bin/sim/hostrun/gfxdemo_hostrun" --cycles 1 --out out/host/gfxdemo
"$bin/sim/hostrun/textdemo_hostrun" --cycles 1 --out out/host/textdemo

step "font sheets (out/fonts)"
"$bin/sim/fonts/fontsheet" out/fonts

step "board emulator: one demo cycle of each image (out/gfxdemo, out/textdemo)"
for img in gfxdemo textdemo; do
  "$bin/sim/boardsim/boardsim" --image "out/images/$img.elf" --out "out/$img" --cycles 1 --report
  echo
done

step "scenarios of both images (out/scenarios)"
for img in gfxdemo textdemo; do
  "$bin/sim/boardsim/boardsim" --scenario "scenarios/$img.yaml" --image "out/images/$img.elf" \
    --out "out/scenarios/$img" --junit "out/scenarios/$img/junit.xml"
  echo
done

echo "Done. Screenshots: out/gfxdemo/shot-NN.png and out/textdemo/shot-NN.png; reports: out/*/report.html (open it in a browser) and out/*/report.json"
