#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the runs and the tests need.
# Already-installed packages are left alone; nothing is installed from outside Debian.
set -euo pipefail

packages=(
  cmake make g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  gcc-arm-none-eabi binutils-arm-none-eabi libnewlib-arm-none-eabi libstdc++-arm-none-eabi-newlib
  libunicorn-dev libpng-dev libgif-dev zlib1g-dev
  clang libclang-rt-14-dev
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

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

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
