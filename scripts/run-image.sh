#!/usr/bin/env bash
# The edit-run loop of one firmware image (./run.sh gfxdemo|textdemo ...):
# rebuilds that image only, runs it for one demo cycle on the emulated board
# with the light outputs (screenshots, GIF, link.csv, report.json; no VCD
# unless asked) and prints the summary with the screenshots' names.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  cat <<'TEXT'
usage: ./run.sh                       build everything, run both images, fill out/ (see README)
       ./run.sh IMAGE [options]       rebuild one image and run it on the emulated board
       ./run.sh --help                this text

IMAGE is gfxdemo or textdemo. The run leaves out/IMAGE/: shot-01.png, shot-02.png, ...
(the glass at the start of every pause), run.gif, link.csv and report.json.

options:
  --cycles N     run N demo cycles (default 1)
  --time-ms T    stop after T ms of emulated time instead (with --cycles: whichever first)
  --vcd          also write link.vcd, the waveform of the link (GTKWave, PulseView);
                 it costs most of the run's time and tens of MB
  --no-gif       do not write run.gif
  --report       also print the timing table of the run
  --profile      cycles per function: out/IMAGE/profile.txt (table), profile.folded
                 (collapsed stacks for flame-graph viewers); the top rows are printed
  --watch        after the run, rebuild and run again whenever a source file changes
                 (gfxdemo/, textdemo/, board/, hw/); Ctrl-C ends it
  --help         this text

exit status: that of the last boardsim run (0 complete, 1 the program faulted,
2 bad options or image, 3 output not writable); 1 when the build fails.
TEXT
}

image=""
watch=0
sim_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) usage; exit 0 ;;
    gfxdemo|textdemo) image=$1 ;;
    --cycles|--time-ms)
      [ $# -ge 2 ] || { echo "run.sh: $1 needs a value (see ./run.sh --help)" >&2; exit 2; }
      sim_args+=("$1" "$2"); shift ;;
    --cycles=*|--time-ms=*) sim_args+=("$1") ;;
    --vcd) sim_args+=(--vcd) ;;
    --no-gif|--report|--profile) sim_args+=("$1") ;;
    --watch) watch=1 ;;
    *) echo "run.sh: unknown option or image '$1' (see ./run.sh --help)" >&2; exit 2 ;;
  esac
  shift
done
[ -n "$image" ] || { echo "run.sh: which image? gfxdemo or textdemo (see ./run.sh --help)" >&2; exit 2; }

./scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
mkdir -p out
log=out/build-$image.log
. scripts/common.sh

build() {
  : > "$log"
  # Configure once; later builds are incremental.
  [ -f build/firmware/CMakeCache.txt ] || logged cmake --preset firmware
  [ -f build/host-release/CMakeCache.txt ] || logged cmake --preset host-release
  logged cmake --build build/host-release -j"$jobs" --target boardsim
  logged cmake --build build/firmware -j"$jobs" --target "$image" "${image}_size"
  grep -h 'OVER' "build/firmware/$image/$image.size.txt" || true
}

run_once() {
  local start end status=0
  start=$(date +%s%N)
  if (build); then
    build/host-release/sim/boardsim/boardsim --image "build/firmware/$image/$image.elf" --out "out/$image" \
      "${sim_args[@]}" || status=$?
  else
    status=1
  fi
  end=$(date +%s%N)
  local ms=$(( (end - start) / 1000000 ))
  printf '%s: build and run took %d.%01d s; pictures in out/%s/\n' "$image" $((ms / 1000)) $((ms % 1000 / 100)) "$image"
  return $status
}

if [ "$watch" = 0 ]; then
  run_once
  exit $?
fi

# --watch: poll the sources once a second (no inotify needed).
stamp=$(mktemp)
trap 'rm -f "$stamp"' EXIT
while :; do
  touch "$stamp"
  run_once || true
  echo "watching gfxdemo/ textdemo/ board/ hw/ for changes (Ctrl-C to stop)"
  while [ -z "$(find gfxdemo textdemo board hw -newer "$stamp" -type f 2>/dev/null | head -n 1)" ]; do
    sleep 1
  done
done
