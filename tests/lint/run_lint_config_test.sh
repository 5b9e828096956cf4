#!/usr/bin/env bash
# run_lint_config_test.sh SOURCE_DIR WORK: clang-tidy with the tree's
# configuration over files written here, each with the verdict it must get.
set -uo pipefail
src=$1
work=$2
command -v clang-tidy >/dev/null || { echo "clang-tidy is not installed"; exit 77; }
rm -rf "$work"
mkdir -p "$work/sim" "$work/tests"
cp "$src/.clang-tidy" "$work/.clang-tidy"
cp "$src/tests/.clang-tidy" "$work/tests/.clang-tidy"

cat >"$work/sim/moved.cpp" <<'CPP'
#include <string>
#include <utility>
std::string sink(std::string s);
std::size_t twice(std::string s) {
  std::string t = sink(std::move(s));
  return s.size() + t.size();  // s was moved from
}
CPP
cat >"$work/sim/null.cpp" <<'CPP'
int deref(bool b) {
  int* p = nullptr;
  if (b) return 0;
  return *p;  // null on this path
}
CPP
cat >"$work/sim/command.cpp" <<'CPP'
#include <cstdio>
#include <string>
int run(const std::string& file) {
  FILE* p = popen(("objdump -d " + file).c_str(), "r");  // a shell reads the name
  return p != nullptr ? pclose(p) : -1;
}
CPP
cp "$work/sim/command.cpp" "$work/tests/command.cpp"
cat >"$work/sim/clean.cpp" <<'CPP'
#include <string>
#include <vector>
// Two ints side by side and a long function name: style, not a fault.
int area(int width, int height) { return width * height; }
std::size_t total(const std::vector<std::string>& names) {
  std::size_t n = 0;
  for (const std::string& s : names) n += s.size();
  return n;
}
CPP

failed=0
# expect FILE VERDICT [CHECK]: VERDICT is clean or the check it must name.
expect() {
  local file=$1 want=$2 out rc
  out=$(cd "$work" && clang-tidy --quiet "$file" -- -std=c++20 2>&1)
  rc=$?
  if [ "$want" = clean ]; then
    if [ $rc -ne 0 ] || grep -q -E ': (warning|error):' <<<"$out"; then
      echo "FAIL: $file should pass the checks, it got:"; echo "$out"; failed=1
    else
      echo "ok: $file passes"
    fi
  elif [ $rc -eq 0 ] || ! grep -q -F "[$want" <<<"$out"; then
    echo "FAIL: $file should fail with [$want], it got (exit $rc):"; echo "$out"; failed=1
  else
    echo "ok: $file fails with [$want]"
  fi
}
expect sim/moved.cpp bugprone-use-after-move
expect sim/null.cpp clang-analyzer-core.NullDereference
expect sim/command.cpp cert-env33-c
expect tests/command.cpp clean
expect sim/clean.cpp clean
exit $failed
