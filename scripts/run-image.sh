#!/usr/bin/env bash
# The edit-run loop of one firmware image (./run.sh IMAGE ..., IMAGE one of images.txt):
# rebuilds that image only, runs it for one demo cycle on the emulated board
# with the light outputs (screenshots, GIF, link.csv, report.json; no VCD
# unless asked) and prints the summary with the screenshots' names.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/images.sh

usage() {
  cat <<TEXT
usage: ./run.sh                       build everything, run the images of images.txt, fill out/ (see README)
       ./run.sh IMAGE [options]       rebuild one image and run it on the emulated board
       ./run.sh --help                this text

IMAGE is an image of images.txt: $(image_names | tr '\n' ' ')
The run leaves out/IMAGE/: shot-01.png, shot-02.png, ...
(the glass at the start of every pause), run.gif, link.csv, report.json,
report.html (the run for a person, opens from disk) and console.txt (the
serial port's lines with their emulated times, when the program wrote any).
It presses no button and types nothing: build/host-release/sim/boardsim/boardsim
--image ELF --out DIR --input FILE does ('1500 press A 50'; docs/scenarios.md).

options:
  --cycles N     run N demo cycles (default 1; with --gdb no limit unless given)
  --time-ms T    stop after T ms of emulated time instead (with --cycles: whichever first)
  --vcd          also write link.vcd, the waveform of the link (GTKWave, PulseView);
                 it costs most of the run's time and tens of MB
  --no-gif       do not write run.gif
  --report       also print the timing table of the run
  --profile      cycles per function: out/IMAGE/profile.txt (table), profile.folded
                 (collapsed stacks for flame-graph viewers); the top rows are printed
  --debug        run the image's debug build instead (no link-time optimisation, -Og,
                 full debug information: build/firmware/PROGRAM/debug/IMAGE.elf);
                 its outputs go to out/IMAGE-debug/. Every run, --debug or not,
                 builds both, so the debug image gdb loads is never older than
                 the sources (docs/debugging.md)
  --gdb PORT     start boardsim's GDB server on PORT and wait for gdb (with --debug:
                 the debug build); 0 picks a free port, which boardsim prints. The
                 session lasts until gdb kills the run or detaches, unless
                 --cycles or --time-ms is given
  --watch        after the run, rebuild and run again whenever a source file changes
                 (the image's program folder, drivers/, board/, hw/); Ctrl-C ends it
  --help         this text

exit status: that of the last boardsim run (0 complete, 1 the program faulted,
2 bad options or image, 3 output not writable); 1 when the build fails.
TEXT
}

image=""
watch=0
debug=0
sim_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) usage; exit 0 ;;
    --cycles|--time-ms)
      [ $# -ge 2 ] || { echo "run.sh: $1 needs a value (see ./run.sh --help)" >&2; exit 2; }
      sim_args+=("$1" "$2"); shift ;;
    --cycles=*|--time-ms=*) sim_args+=("$1") ;;
    --vcd) sim_args+=(--vcd) ;;
    --no-gif|--report|--profile) sim_args+=("$1") ;;
    --watch) watch=1 ;;
    --debug) debug=1 ;;
    --gdb)
      [ $# -ge 2 ] || { echo "run.sh: $1 needs a port (see ./run.sh --help)" >&2; exit 2; }
      sim_args+=("$1" "$2"); shift ;;
    --gdb=*) sim_args+=("$1") ;;
    -*) echo "run.sh: unknown option '$1' (see ./run.sh --help)" >&2; exit 2 ;;
    *)
      image_known "$1" || { echo "run.sh: '$1' is no image of images.txt ($(image_names | tr '\n' ' ' | sed 's/ $//'); see ./run.sh --help)" >&2; exit 2; }
      [ -z "$image" ] || { echo "run.sh: one image at a time ('$image' and '$1')" >&2; exit 2; }
      image=$1 ;;
  esac
  shift
done
[ -n "$image" ] || { echo "run.sh: which image? one of $(image_names | tr '\n' ' ' | sed 's/ $//') (see ./run.sh --help)" >&2; exit 2; }
release_elf=$(image_elf "$image")
debug_elf=$(dirname "$release_elf")/debug/$image.elf
program=$(image_field "$image" program)
if [ "$debug" = 1 ]; then
  elf=$debug_elf
  out_dir=out/$image-debug
else
  elf=$release_elf
  out_dir=out/$image
fi

./scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
mkdir -p out
log=out/build-$image.log
. scripts/common.sh

build() {
  : > "$log"
  # Configured once; later builds are incremental and configure again by
  # themselves when a CMake file or images.txt changed (Ninja regenerates its
  # build file before it looks for the targets, so an image just added to
  # the table is found).
  logged configure firmware
  logged configure host-release
  logged cmake --build build/host-release -j"$jobs" --target boardsim
  logged cmake --build build/firmware -j"$jobs" --target "$image" "${image}_size" "$image-debug"
  grep -h 'OVER' "${release_elf%.elf}.size.txt" || true
}

run_once() {
  local start end status=0 built=1
  start=$(date +%s%N)
  if (build); then
    local engine_args=()
    # An image that takes interrupts names the engine that models them.
    [ -n "$(image_field "$image" engine)" ] && engine_args=(--engine "$(image_field "$image" engine)")
    build/host-release/sim/boardsim/boardsim --image "$elf" --out "$out_dir" \
      --view-madctl "$(image_field "$image" view)" "${engine_args[@]}" "${sim_args[@]}" || status=$?
  else
    status=1
    built=0
  fi
  end=$(date +%s%N)
  local ms=$(( (end - start) / 1000000 ))
  if [ "$built" = 1 ]; then
    printf '%s: build and run took %d.%01d s; pictures in %s/\n' "$image" $((ms / 1000)) $((ms % 1000 / 100)) "$out_dir"
  else
    # The pictures in out/IMAGE/ are an earlier build's: say so rather than point at them.
    printf '%s: the build failed after %d.%01d s (full output in %s); nothing was run\n' "$image" \
      $((ms / 1000)) $((ms % 1000 / 100)) "$log"
  fi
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
  echo "watching $program/ drivers/ board/ hw/ for changes (Ctrl-C to stop)"
  while [ -z "$(find "$program" drivers board hw -newer "$stamp" -type f 2>/dev/null | head -n 1)" ]; do
    sleep 1
  done
done
