#!/usr/bin/env bash
# Builds the fuzz preset (clang, libFuzzer, address and undefined-behaviour
# sanitizers) and runs every harness for a fixed number of inputs, starting
# from its seed corpus and its regressions. New corpus entries go to a
# scratch folder, never into the repository.
#
#   tests/fuzz/run-fuzzers.sh            build, then the fixed budget (well under a minute)
#   tests/fuzz/run-fuzzers.sh build      only build the harnesses (./test.sh does this
#                                        beside the other builds)
#   tests/fuzz/run-fuzzers.sh run        only run them (built before)
#   FUZZ_SCALE=100 tests/fuzz/run-fuzzers.sh   a hundred times longer
#   FUZZ_SEED=0 ...                      a fresh random seed (default: 1, so
#                                        a run repeats exactly)
#   FUZZ_BUILD_DIR=...                   build folder (default build/fuzz)
#
# The harnesses run side by side, each a process of its own with its own
# inputs, seed and budget (the same runs as one after another); their
# reports are printed in a fixed order once all have ended.
#
# A harness that finds something stops; its input is kept and the script
# exits 1 after the other harnesses have run. Turn the input into a
# regression: tests/fuzz/regressions/<harness>/ once the fault is fixed (the
# normal test run replays it), tests/fuzz/pending/<harness>/ until then.
set -euo pipefail

stage=${1:-all}
case "$stage" in
  all|build|run) ;;
  *) echo "run-fuzzers: unknown stage '$stage' (build, run, or nothing for both)" >&2; exit 2 ;;
esac

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build/fuzz}
scale=${FUZZ_SCALE:-1}
seed=${FUZZ_SEED:-1}
per_harness_seconds=$((12 * scale))

# Inputs per harness: each takes a few seconds at the speed of that harness
# on an idle machine (the trace reader runs tens of thousands of inputs a
# second, the TFT driver harness some tens, as most of its inputs fill the
# whole screen); on a loaded one the time limit ends it first.
declare -A runs=(
  [trace_reader]=150000
  [link_decode]=10000
  [panel]=40000
  [elf_image]=10000
  [scenario_file]=10000
  [input_script]=20000
  [gfx_driver]=6000
  [tft_driver]=1000
  [gdb_rsp]=100000
  [cpu_lockstep]=4000
  [live_view]=20000
)
harnesses=(trace_reader link_decode panel elf_image scenario_file input_script gfx_driver tft_driver gdb_rsp cpu_lockstep live_view)

for tool in clang clang++; do
  command -v "$tool" >/dev/null || { echo "run-fuzzers: $tool not found (Debian: clang, libclang-rt-dev)" >&2; exit 2; }
done

if [[ $stage != run ]]; then
  echo "== build ($build)"
  # Configured once; the build configures again by itself when CMake files change.
  # A tree made by another generator is made again (the presets use Ninja).
  if [[ ! -f $build/CMakeCache.txt ]] || ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$build/CMakeCache.txt"; then
    rm -rf "$build"
    (cd "$root" && cmake --preset fuzz -B "$build") >"$build.configure.log" 2>&1 ||
      { cat "$build.configure.log" >&2; exit 2; }
  fi
  cmake --build "$build" -j "$(nproc)" --target "${harnesses[@]/#/fuzz_}" >"$build.build.log" 2>&1 ||
    { tail -50 "$build.build.log" >&2; exit 2; }
fi
[[ $stage != build ]] || exit 0

work=$(mktemp -d "${TMPDIR:-/tmp}/fuzz.XXXXXX")
status=0
pids=()
for h in "${harnesses[@]}"; do
  n=$((runs[$h] * scale))
  mkdir -p "$work/$h/corpus" "$work/$h/found"
  inputs=("$work/$h/corpus" "$root/tests/fuzz/corpus/$h")
  [[ -d $root/tests/fuzz/regressions/$h ]] && inputs+=("$root/tests/fuzz/regressions/$h")
  "$build/tests/fuzz/fuzz_$h" -runs="$n" -max_total_time="$per_harness_seconds" -seed="$seed" \
      -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$work/$h/found/" "${inputs[@]}" >"$work/$h/log" 2>&1 &
  pids+=($!)
done
for i in "${!harnesses[@]}"; do
  h=${harnesses[$i]}
  echo "== $h: $((runs[$h] * scale)) inputs (at most ${per_harness_seconds}s)"
  if wait "${pids[$i]}"; then
    grep -E '^(Done|stat::number_of_executed_units|stat::new_units_added)' "$work/$h/log" | sed 's/^/   /'
  else
    status=1
    echo "   FOUND: $(grep -m1 -E 'ERROR|invariant broken|runtime error' "$work/$h/log" || echo 'see the log')"
    for f in "$work/$h/found"/*; do [[ -e $f ]] && echo "   input: $f"; done
    echo "   log:   $work/$h/log"
  fi
done

if [[ $status -eq 0 ]]; then
  echo "fuzz: ${#harnesses[@]} passed, 0 failed"
  rm -rf "$work"
else
  echo "fuzz: findings kept in $work"
fi
exit $status
