#!/usr/bin/env bash
# run_install_test.sh HOST_BUILD FIRMWARE_BUILD WORK VERSION
set -euo pipefail
host=$1 fw=$2 work=$3 version=$4
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "install test: $*" >&2; exit 1; }
if [ ! -f "$fw/cmake_install.cmake" ] || [ ! -f "$fw/drivers/ili9341/libdb_ili9341.a" ]; then
  echo "install test: $fw is not built (scripts/build-firmware.sh); skipped"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
cmake --install "$host" --prefix "$prefix" >"$work/install.log" 2>&1 || fail "cmake --install $host: $(tail -3 "$work/install.log")"
cmake --install "$fw" --prefix "$prefix" >>"$work/install.log" 2>&1 || fail "cmake --install $fw: $(tail -3 "$work/install.log")"

for tool in boardsim linkdecode db_imagetool; do
  [ -x "$prefix/bin/$tool" ] || fail "$prefix/bin/$tool was not installed"
  [ "$("$prefix/bin/$tool" --version)" = "$tool $version" ] || fail "$tool --version: '$("$prefix/bin/$tool" --version)'"
done
for f in lib/cmake/displayboard/displayboard-config.cmake lib/cmake/displayboard/displayboard-config-version.cmake \
         lib/displayboard/libdb_ili9341.a lib/displayboard/libdb_tft.a include/displayboard/ili9341/ILI9341.h \
         include/displayboard/ili9341/fonts/Arial14.h include/displayboard/tft/TFT.h \
         share/displayboard/cmake/arm-none-eabi.cmake share/displayboard/psoc4.ld; do
  [ -f "$prefix/$f" ] || fail "$f was not installed"
done

# A project of its own: nothing of this tree but what the prefix holds.
cp -r "$here/tiny" "$work/src"
cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel \
      -DCMAKE_TOOLCHAIN_FILE="$prefix/share/displayboard/cmake/arm-none-eabi.cmake" \
      -Ddisplayboard_DIR="$prefix/lib/cmake/displayboard" >"$work/tiny.log" 2>&1 ||
  fail "configuring the tiny project: $(grep -m3 -i error -A3 "$work/tiny.log")"
cmake --build "$work/build" >>"$work/tiny.log" 2>&1 || fail "building the tiny image: $(grep -m3 -A3 -i error "$work/tiny.log")"
for ext in elf hex cyacd size.txt; do
  [ -f "$work/build/tiny.$ext" ] || fail "tiny.$ext was not made"
done

# It runs on the installed emulator and sends what its main says: the
# start-up list (82 bytes), a full-screen fill (11 + 153,600) and a 20x20
# block (11 + 800).
"$prefix/bin/boardsim" --image "$work/build/tiny.elf" --out "$work/run" --cycles 1 --no-gif >"$work/run.log" 2>&1 ||
  fail "boardsim on tiny.elf: $(head -3 "$work/run.log")"
grep -q 'link     154504 bytes' "$work/run.log" || fail "tiny.elf sent other bytes: $(grep -m1 'link ' "$work/run.log")"
echo "install test: the package's tools, drivers and image build make an image that runs"
