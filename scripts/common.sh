# Shared by run.sh, test.sh and scripts/: step banners, build steps whose
# output goes to "$log" (shown only when a step fails), and the configure
# that runs only when CMake needs it. Source it after setting log=.
step() { printf '== %s\n' "$*"; }

logged() {
  if ! "$@" >>"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "failed: $* (full output in $log)" >&2
    exit 1
  fi
}

# configured PRESET: true when build/PRESET needs no configure of its own.
# Once configured, a build configures again by itself whenever a CMake file
# or images.txt changes; only a new tree, a changed CMakePresets.json or a
# tree made by another generator (the presets use Ninja) need one here.
configured() {
  local cache=build/$1/CMakeCache.txt
  [ -f "$cache" ] && [ ! CMakePresets.json -nt "$cache" ] &&
    grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$cache"
}

# configure PRESET: configures build/PRESET if it needs it (see configured).
# A tree made by another generator is removed and made again rather than
# refused (the build folders are caches; the firmware tree's image-tool
# sub-build would keep the old generator through a --fresh configure).
configure() {
  configured "$1" && return 0
  local cache=build/$1/CMakeCache.txt
  if [ -f "$cache" ] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$cache"; then
    rm -rf "build/$1"
  fi
  cmake --preset "$1"
}
