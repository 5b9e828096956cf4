#!/usr/bin/env bash
# Builds everything and runs both firmware images, leaving the results in out/:
#   out/gfxdemo/, out/textdemo/   the real ARM images run in the board emulator:
#                                 screenshots, animation, link trace, VCD, report
#   out/host/gfxdemo/, out/host/textdemo/
#                                 the same sources run against the host board
#   out/fonts/                    font sheets of every font in the firmware
#   out/images/                   the firmware images (.elf .hex .cyacd) and size reports
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
log=out/build.log
mkdir -p out
: > "$log"

step() { printf '== %s\n' "$*"; }

step "building host tools and emulator (build/host-release)"
cmake --preset host-release >>"$log" 2>&1
cmake --build --preset host-release -j"$jobs" >>"$log" 2>&1 || { tail -n 40 "$log"; echo "build failed, see $log" >&2; exit 1; }

step "building firmware images (build/firmware)"
./scripts/build-firmware.sh >>"$log" 2>&1 || { tail -n 40 "$log"; echo "firmware build failed, see $log" >&2; exit 1; }

bin=build/host-release
fw=build/firmware

step "host runs (virtual time)"
"$bin/sim/hostrun/gfxdemo_hostrun" --cycles 1 --out out/host/gfxdemo
"$bin/sim/hostrun/textdemo_hostrun" --cycles 1 --out out/host/textdemo

step "font sheets"
"$bin/sim/fonts/fontsheet" out/fonts

step "firmware images and sizes"
mkdir -p out/images
for img in gfxdemo textdemo; do
  for ext in elf hex cyacd map size.txt size.json; do
    f=$(find "$fw" -name "$img.$ext" -print -quit)
    [ -n "$f" ] && cp "$f" out/images/
  done
  [ -f "out/images/$img.size.txt" ] && cat "out/images/$img.size.txt"
done

step "board emulator: one demo cycle of each image"
for img in gfxdemo textdemo; do
  "$bin/sim/emu/boardsim" --image "out/images/$img.elf" --out "out/$img" --cycles 1 --report
done

echo
echo "Done. Screenshots: out/gfxdemo/*.png, out/textdemo/*.png; reports: out/*/report.json"
