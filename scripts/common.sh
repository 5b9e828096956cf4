# Shared by run.sh and test.sh: step banners and build steps whose output goes
# to "$log", shown only when a step fails. Source it after setting log=.
step() { printf '== %s\n' "$*"; }

logged() {
  if ! "$@" >>"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "failed: $* (full output in $log)" >&2
    exit 1
  fi
}
