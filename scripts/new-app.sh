#!/usr/bin/env bash
# Starts an app of your own from clockdemo: copies the program folder under
# a new name, gives it the next free application ID in images.txt and a
# scenario of its own to edit; ./run.sh NAME then builds and runs it.
#
#   scripts/new-app.sh NAME     e.g. scripts/new-app.sh myclock
#
# NAME: lower-case letters, digits, '-' or '_', starting with a letter; not
# an image or folder that exists already.
set -euo pipefail
cd "$(dirname "$0")/.."
name="${1-}"
if [ -z "$name" ] || [ "$name" = "-h" ] || [ "$name" = "--help" ]; then
  awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"
  [ -n "$name" ] && exit 0 || exit 2
fi
. scripts/images.sh
if ! [[ "$name" =~ ^[a-z][a-z0-9_-]*$ ]]; then
  echo "new-app.sh: '$name' must be lower case letters, digits, '-' or '_', starting with a letter" >&2
  exit 2
fi
if image_known "$name" || [ -e "$name" ]; then
  echo "new-app.sh: '$name' exists already (an image in images.txt or a folder here)" >&2
  exit 2
fi
# The next application ID after every one in the table.
app_id=$(( $(for i in $(image_names); do image_field "$i" app_id; echo; done | sort -n | tail -1) + 1 ))
cp -r clockdemo "$name"
sed -i "s/clockdemo/$name/g" "$name/CMakeLists.txt" "$name/main.cpp"
# The copy is not the example any more: its header says where it came from.
sed -i -e '2s/ The example to copy for an$//' \
  -e '3s|^// app of one.s own (README, "Start your own app")\.$|// Started from clockdemo, the example app (scripts/new-app.sh).|' "$name/main.cpp"
# The copy's pictures and times are clockdemo's: its scenario keeps the
# steps and the texts, without the screens and the time windows, for you
# to set (boardsim --scenario ... --update writes the pictures).
sed -e "s/clockdemo/$name/g" -e '/expect-screen/d' -e 's/, at-ms: \[[0-9., ]*\]//' \
  scenarios/clockdemo.yaml > "scenarios/$name.yaml"
printf '%-14s program=%s app_id=%s  chip_select=firmware    view=0xE8  scenario=scenarios/%s.yaml\n' \
  "$name" "$name" "$app_id" "$name" >> images.txt
echo "new-app.sh: $name/ (from clockdemo), application ID $app_id, scenarios/$name.yaml"
echo "new-app.sh: edit $name/main.cpp, then ./run.sh $name"
