#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the runs and the tests need.
# Already-installed packages are left alone; nothing is installed from outside Debian.
set -euo pipefail

# The check runs once per clone and again whenever this installer (the
# package list, the lock file's handling) or the browser tests' lock file
# changes: the stamp holds what it was made from. dpkg-query over the whole
# list costs about half a second, which the edit-run loop should not pay.
root="$(cd "$(dirname "$0")/.." && pwd)"
stamp="$root/build/.install-deps.ok"
stamp_key() {
  cat "$root/scripts/install-deps.sh" "$root/tests/browser/package-lock.json" 2>/dev/null | cksum
}
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$(stamp_key)" ] &&
   { ! command -v npm >/dev/null 2>&1 || [ -f "$root/tests/browser/node_modules/.package-lock.json" ]; }; then
  exit 0
fi

packages=(
  cmake ninja-build make g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  gcc-arm-none-eabi binutils-arm-none-eabi libnewlib-arm-none-eabi libstdc++-arm-none-eabi-newlib
  libunicorn-dev libpng-dev libgif-dev zlib1g-dev
  clang libclang-rt-14-dev llvm clang-tidy clang-format
  sigrok-cli
  libyaml-cpp-dev libcpp-httplib-dev nlohmann-json3-dev libxml2-dev
  gdb-multiarch gtkwave
  chromium
)
# Node.js with npm drives the browser tests; a machine that already has them
# (from any source) keeps its own, a bare one takes Debian's.
if ! command -v npm >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -ne 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing Debian packages: ${missing[*]}" >&2
    echo "Install them as root, then run this command again:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi

  echo "Installing Debian packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The browser tests drive Debian's Chromium with puppeteer-core from the npm
# registry, exactly as package-lock.json pins it (it downloads no browser).
# Installed again only when the lock file changes.
browser_tests="$root/tests/browser"
if command -v npm >/dev/null 2>&1 && [ -f "$browser_tests/package-lock.json" ]; then
  if [ ! -f "$browser_tests/node_modules/.package-lock.json" ] ||
     [ "$browser_tests/package-lock.json" -nt "$browser_tests/node_modules/.package-lock.json" ]; then
    echo "Installing the browser tests' npm packages (npm ci in tests/browser)"
    npm ci --prefix "$browser_tests" --no-audit --no-fund --loglevel=error
  fi
fi

mkdir -p "$root/build"
stamp_key > "$stamp"
