#!/usr/bin/env bash
# Builds everything and runs the firmware images of images.txt, leaving the
# results in out/:
#   out/IMAGE/                    the real ARM image in the board emulator:
#                                 screenshots, animation, link trace, VCD, report
#                                 (every image but the twins on the GPIO link)
#   out/host/IMAGE/               the same sources run against the host board
#                                 (the images with host_pauses)
#   out/fonts/                    font sheets of every font in the firmware
#   out/images/                   the firmware images (.elf .hex .cyacd .map) and size reports
#   out/scenarios/IMAGE/          the images' scenarios (scenario= in images.txt):
#                                 JUnit results, pictures of a mismatch
#
# ./run.sh IMAGE [options] is the edit-run loop instead: rebuild that image
# only and run it (scripts/run-image.sh; ./run.sh --help).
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
. scripts/images.sh

step "building host tools and emulator (build/host-release)"
logged configure host-release
logged cmake --build --preset host-release -j"$jobs"

step "building firmware images (build/firmware)"
logged ./scripts/build-firmware.sh

bin=build/host-release
fw=build/firmware

step "firmware images and sizes (out/images)"
mkdir -p out/images
for img in $(image_names); do
  elf=$(image_elf "$img")
  for ext in elf hex cyacd map size.txt size.json; do
    cp "${elf%.elf}.$ext" out/images/
  done
  cat "out/images/$img.size.txt"
done

step "host runs in virtual time (out/host)"
for img in $(image_names); do
  [ -n "$(image_field "$img" host_pauses)" ] || continue
  "$bin/sim/hostrun/${img//-/_}_hostrun" --cycles 1 --out "out/host/$img"
done

step "font sheets (out/fonts)"
"$bin/sim/fonts/fontsheet" out/fonts

step "board emulator: one demo cycle of each image (out/IMAGE)"
for img in $(image_names); do
  [ -z "$(image_field "$img" twin)" ] || continue
  # An image that takes interrupts names the engine that models them.
  engine_args=()
  [ -z "$(image_field "$img" engine)" ] || engine_args=(--engine "$(image_field "$img" engine)")
  "$bin/sim/boardsim/boardsim" --image "out/images/$img.elf" --out "out/$img" --cycles 1 --report \
    --view-madctl "$(image_field "$img" view)" "${engine_args[@]}"
  echo
done

step "scenarios (out/scenarios)"
for img in $(image_names); do
  scenario=$(image_field "$img" scenario)
  [ -n "$scenario" ] || continue
  "$bin/sim/boardsim/boardsim" --scenario "$scenario" --image "out/images/$img.elf" \
    --out "out/scenarios/$img" --junit "out/scenarios/$img/junit.xml"
  echo
done

echo "Done. Screenshots: out/IMAGE/shot-NN.png; reports: out/*/report.html (open it in a browser) and out/*/report.json"
