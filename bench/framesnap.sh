#!/usr/bin/env bash
# Benchmark of framesnap against dcm2pnm on the same files in one run:
#   1. one frame of each of 500 single-frame objects (256 x 256, 12 of 16 bits, with Image Number):
#      framesnap's directory mode, framesnap once per file in a shell loop, and dcm2pnm once per file
#      in a shell loop;
#   2. the last frame of one 2000-frame 256 x 256 16-bit NM object (262 MB of pixel data).
# For each job: the median wall time of RUNS runs (outputs removed and the disks synced before each),
# the time per file, the peak resident memory (/usr/bin/time %M: the largest process of the job) and
# the ratio to dcm2pnm's time; then the goal: framesnap faster than dcm2pnm per file.
# Usage: bench/framesnap.sh [RUNS] (default 5). Not run by ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
runs=${1:-5}
files=500
source "$top/bench/common.sh"
framesnap=$(bench_program framesnap)
[ -x /usr/bin/time ] || { echo "bench: /usr/bin/time is missing (Debian package 'time')"; exit 1; }
command -v dcm2pnm >/dev/null || { echo "bench: dcm2pnm is missing (Debian package 'dcmtk')"; exit 1; }

work="${BENCH_DIR:-$top/build/bench}"
series="$work/series_${files}"
mkdir -p "$work"
if [ "$(find "$series" -name '*.dcm' 2>/dev/null | wc -l)" -ne $files ]; then
  echo "generating $files objects in $series ..."
  rm -rf "$series" && mkdir -p "$series"
  for ((i = 1; i <= files; i++)); do
    printf '%s/im%04d.dcm --rows 256 --cols 256 --stored 12 --number %d --seed %d\n' "$series" "$i" "$i" "$i"
  done >"$work/series.txt"
  /usr/bin/python3 "$top/tests/helpers/make_image.py" --batch "$work/series.txt"
fi
big="$work/nm_256x256x2000.dcm"
if [ ! -s "$big" ]; then
  echo "generating $big ..."
  /usr/bin/python3 "$top/tools/make_nm.py" "$big" --rows 256 --cols 256 --frames 2000 --syntax i --seed 2000
fi

out="$work/out"
# name | files | command (run by bash in $work; SERIES, BIG, OUT are replaced)
jobs=(
  "framesnap -I (directory)|$files|$framesnap -I SERIES -O OUT"
  "framesnap loop|$files|for f in SERIES/*.dcm; do $framesnap -i \$f -o OUT/\${f##*/}.gif || exit 1; done"
  "dcm2pnm loop|$files|for f in SERIES/*.dcm; do dcm2pnm \$f OUT/\${f##*/}.pgm || exit 1; done"
  "framesnap last frame|1|$framesnap -i BIG -o OUT/big.gif -# 1999"
  "dcm2pnm last frame|1|dcm2pnm --frame 2000 BIG OUT/big.pgm"
)

# shellcheck disable=SC2034  # size is filled in by bench_job, not shown here
declare -A med mem size
for row in "${jobs[@]}"; do
  IFS='|' read -r name _ cmd <<<"$row"
  cmd=${cmd//SERIES/$series}
  cmd=${cmd//BIG/$big}
  cmd=${cmd//OUT/$out}
  # A job that fails is left out of the table; the others still run.
  bench_job "$name" "$out/" "$work" "$runs" bash -c "$cmd" || continue
done

printf '\n%d objects of 256 x 256 x 16 bits, and %s (%d bytes); %d runs each\n\n' $files "$big" \
  "$(stat -c %s "$big")" "$runs"
printf '%-26s %10s %12s %10s %12s\n' job "median s" "ms per file" "peak MB" "x dcm2pnm"
for row in "${jobs[@]}"; do
  IFS='|' read -r name count _ <<<"$row"
  [ -n "${med[$name]:-}" ] || continue
  ref="dcm2pnm loop"; [ "$count" -eq 1 ] && ref="dcm2pnm last frame"
  printf '%-26s %10s %12.2f %10.1f %12s\n' "$name" "${med[$name]}" \
    "$(awk -v t="${med[$name]}" -v n="$count" 'BEGIN{print 1000 * t / n}')" \
    "$(awk -v k="${mem[$name]}" 'BEGIN{print k / 1024}')" "$(ratio "${med[$name]}" "${med[$ref]:-0}")"
done

echo
if [ -n "${med[dcm2pnm loop]:-}" ]; then
  for n in "framesnap -I (directory)" "framesnap loop"; do
    [ -n "${med[$n]:-}" ] || continue
    goal "$n faster than dcm2pnm per file (${med[$n]} s vs ${med[dcm2pnm loop]} s for $files files)" \
         "a < b" "${med[$n]}" "${med[dcm2pnm loop]}"
  done
fi
if [ -n "${med[dcm2pnm last frame]:-}" ] && [ -n "${med[framesnap last frame]:-}" ]; then
  goal "framesnap faster than dcm2pnm on the last of 2000 frames (${med[framesnap last frame]} s vs ${med[dcm2pnm last frame]} s)" \
       "a < b" "${med[framesnap last frame]}" "${med[dcm2pnm last frame]}"
fi
