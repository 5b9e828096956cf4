#!/usr/bin/env bash
# scripts/new-app.sh on a copy of the files it reads and writes: the program
# folder renamed through, its header no longer the example's, the next free
# application ID on a new images.txt line, a scenario with clockdemo's steps
# but neither pictures nor time windows; a second call with the same name,
# and a name that is no plain lower-case name, refused with exit 2.
set -euo pipefail
src=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/new-app-test.$$.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scripts" "$work/scenarios"
cp "$src/scripts/new-app.sh" "$src/scripts/images.sh" "$work/scripts/"
cp "$src/images.txt" "$work/"
cp -r "$src/clockdemo" "$work/"
cp "$src/scenarios/clockdemo.yaml" "$work/scenarios/"
fail() { echo "new_app_test: $*" >&2; exit 1; }

"$work/scripts/new-app.sh" myclock > "$work/said.txt" || fail "new-app.sh myclock exited $?"
last_id=$(grep -o 'app_id=[0-9]*' "$src/images.txt" | cut -d= -f2 | sort -n | tail -1)
want_id=$((last_id + 1))
grep -q "application ID $want_id" "$work/said.txt" || fail "the ID said is not $want_id: $(cat "$work/said.txt")"
line=$(tail -1 "$work/images.txt")
[[ $line =~ ^myclock\ +program=myclock\ app_id=$want_id\ .*scenario=scenarios/myclock\.yaml$ ]] || fail "images.txt line: $line"
[ "$(grep -c '^myclock ' "$work/images.txt")" = 1 ] || fail "images.txt has not one myclock line"

grep -q clockdemo "$work/myclock/CMakeLists.txt" && fail "CMakeLists.txt still names clockdemo"
[ "$(sed -n 1p "$work/myclock/main.cpp")" = "// myclock: an interrupt-driven clock on the panel, a button that changes" ] ||
  fail "main.cpp line 1: $(sed -n 1p "$work/myclock/main.cpp")"
[ "$(sed -n 2p "$work/myclock/main.cpp")" = "// its colour, a status line on the serial port." ] ||
  fail "main.cpp line 2: $(sed -n 2p "$work/myclock/main.cpp")"
[ "$(sed -n 3p "$work/myclock/main.cpp")" = "// Started from clockdemo, the example app (scripts/new-app.sh)." ] ||
  fail "main.cpp line 3: $(sed -n 3p "$work/myclock/main.cpp")"
grep -q 'board_uart_print("myclock: tick' "$work/myclock/main.cpp" || fail "main.cpp's banner is not myclock's"

sc="$work/scenarios/myclock.yaml"
grep -q '^name: myclock$' "$sc" || fail "scenario name"
grep -q '^image: ../build/firmware/myclock/myclock.elf$' "$sc" || fail "scenario image"
grep -q 'expect-screen' "$sc" && fail "the scenario keeps clockdemo's pictures"
grep -q 'at-ms' "$sc" && fail "the scenario keeps clockdemo's time windows"
[ "$(grep -c '^  - ' "$sc")" = "$(($(grep -c '^  - ' "$src/scenarios/clockdemo.yaml") - $(grep -c 'expect-screen' "$src/scenarios/clockdemo.yaml")))" ] ||
  fail "the scenario lost steps other than the pictures"
grep -q 'wait: {console: "myclock: tick 100 Hz, buttons A and B\\r\\n"}' "$sc" || fail "the scenario's first wait"

set +e
"$work/scripts/new-app.sh" myclock 2> "$work/again.txt"; again=$?
"$work/scripts/new-app.sh" My-Clock 2> "$work/upper.txt"; upper=$?
set -e
[ "$again" = 2 ] && grep -q "'myclock' exists already" "$work/again.txt" || fail "a second myclock: exit $again, $(cat "$work/again.txt")"
[ "$upper" = 2 ] && grep -q "must be lower case" "$work/upper.txt" || fail "My-Clock: exit $upper, $(cat "$work/upper.txt")"
[ "$(grep -c '^myclock ' "$work/images.txt")" = 1 ] || fail "a refused call changed images.txt"
echo "new_app_test: ok"
