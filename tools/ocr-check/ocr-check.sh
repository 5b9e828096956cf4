#!/bin/bash
# Machine-reads Latin and Russian pangrams drawn with Font16x16 and prints
# what tesseract read next to what was drawn, with the edit distance.
# Needs g++ and tesseract with the eng and rus models
# (apt-get install tesseract-ocr tesseract-ocr-rus). Not part of the build.
#   tools/ocr-check/ocr-check.sh [SCALE...]     default scales: 3 4 5 -3
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -std=c++20 -O1 -I"$root" "$root/tools/ocr-check/render16.cpp" -o "$work/render16"
scales=("$@"); [ ${#scales[@]} -eq 0 ] && scales=(3 4 5 -3)

eng=("The quick brown fox jumps over the lazy dog 0123456789"
     "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG"
     "Pack my box with five dozen liquor jugs."
     "Price: \$45.99 (was \$60), save 25% & more @ shop #7.")
# Windows-1251 192..255 has no ё: the pangrams are written with е.
rus=("Съешь же еще этих мягких французских булок, да выпей чаю"
     "Широкая электрификация южных губерний даст мощный толчок подъему сельского хозяйства"
     "СЪЕШЬ ЖЕ ЕЩЕ ЭТИХ МЯГКИХ ФРАНЦУЗСКИХ БУЛОК, ДА ВЫПЕЙ ЧАЮ"
     "ШИРОКАЯ ЭЛЕКТРИФИКАЦИЯ ЮЖНЫХ ГУБЕРНИЙ ДАСТ МОЩНЫЙ ТОЛЧОК ПОДЪЕМУ СЕЛЬСКОГО ХОЗЯЙСТВА")

total=0
for s in "${scales[@]}"; do
  for lang in eng rus; do
    declare -n lines=$lang
    "$work/render16" "$s" "$work/t.pgm" "${lines[@]}"
    tesseract "$work/t.pgm" "$work/out" -l "$lang" --psm 6 >/dev/null 2>&1
    errors=$(python3 - "$work/out.txt" "${lines[@]}" <<'PY'
import sys
got = [l for l in open(sys.argv[1], encoding='utf-8').read().split('\n') if l.strip()]
def lev(a, b):
    prev = list(range(len(b) + 1))
    for i, ca in enumerate(a, 1):
        cur = [i]
        for j, cb in enumerate(b, 1):
            cur.append(min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (ca != cb)))
        prev = cur
    return prev[-1]
total = 0
for i, want in enumerate(sys.argv[2:]):
    g = got[i] if i < len(got) else ''
    e = lev(want, g)
    total += e
    print(f'  [{e}] {g}' if e else f'  [ok] {want}', file=sys.stderr)
print(total)
PY
)
    echo "scale $s $lang: $errors character errors"
    total=$((total + errors))
  done
done
echo "total: $total character errors"
