#!/usr/bin/env bash
# defs/tag_tab.def is exactly what tools/gen_tag_tab.py makes from the pinned DICOM dictionaries:
# regenerated in a temporary directory (twice, under different hash seeds and locales, so that an
# order taken from a set or from the locale shows) and compared byte for byte with the committed file.
# Skipped (77) when the pinned source packages are neither cached, installed, nor downloadable.
set -u
src=${ZARNEL_SRC:-$(cd "$(dirname "$0")/../.." && pwd)}
py=/usr/bin/python3
[ -x "$py" ] || { echo "SKIP: $py is not installed"; exit 77; }
cache=${ZARNEL_TAGDEF_CACHE:-$src/tools/.cache}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

status=0
for run in "0 C" "4711 C.UTF-8"; do
  set -- $run
  out="$tmp/tag_tab.$1.def"
  (cd "$tmp" && PYTHONHASHSEED=$1 LC_ALL=$2 "$py" "$src/tools/gen_tag_tab.py" --fetch \
      --cache "$cache" -o "$out") 2>"$tmp/stderr"
  rc=$?
  if [ $rc -eq 3 ]; then
    echo "SKIP: the generator's sources are not at hand: $(cat "$tmp/stderr")"
    exit 77
  fi
  if [ $rc -ne 0 ]; then
    echo "FAIL: gen_tag_tab.py (hash seed $1, locale $2) exited with $rc:"; cat "$tmp/stderr"
    exit 1
  fi
  if cmp -s "$src/defs/tag_tab.def" "$out"; then
    echo "ok: hash seed $1, locale $2: regenerated file equals defs/tag_tab.def"
  else
    echo "FAIL: hash seed $1, locale $2: defs/tag_tab.def differs from the generator's output:"
    diff "$src/defs/tag_tab.def" "$out" | head -n 40
    status=1
  fi
done
[ $status -eq 0 ] && echo "PASS: defs/tag_tab.def is up to date with tools/gen_tag_tab.py"
exit $status
